/*
 * Runs an application's windows, menus, dialogs and page calls as plain records in memory, with a
 * queue of closures standing in for the event loop. Work enters through post from whatever thread,
 * and runs when run_loop, run_until_idle or pump_until takes it out through run_one. What the
 * application asks of its windows is written down under mutex_ for a test to read back, while
 * dialog scripts and requests sit under a second mutex in Dialogs. Neither mutex is held while a
 * callback or the application runs, so both may call back in here. attach must come before the
 * controls that use app_, and quit_loop ends the queue for good.
 */
#include "shell/headless/headless.h"

namespace shell::headless {

using json = nlohmann::json;

// Answers each dialog from a queue filled beforehand by the script_ methods. The request is
// recorded before the callback runs, so a callback that reads dialog_requests already finds its
// own dialog there. Answers are given inside the call itself, except for a save that is being
// held.
class HeadlessBackend::Dialogs : public DialogBackend {
 public:
  Dialogs() = default;

  void open(const OpenDialogOptions& options,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    record({"open", options.filters, options.default_path, options.title, {}});
    std::optional<std::vector<std::filesystem::path>> answer;
    // An empty queue leaves `answer` as nullopt, which reads as a cancel. A scripted nullopt
    // cancels too but is not counted, since take reports that it found an entry.
    if (!take(opens_, answer)) ++unscripted_;
    done(std::move(answer));
  }

  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::filesystem::path>)> done) override {
    record({"save", options.filters, options.default_path, options.title, {}});
    std::optional<std::filesystem::path> answer;
    // A scripted answer wins even while dialogs are held; holding matters only once the script has
    // run out.
    if (take(saves_, answer)) return done(std::move(answer));
    std::unique_lock lock(mutex_);
    if (hold_) {
      held_saves_.push_back(std::move(done));
      return;
    }
    ++unscripted_;
    // The callback may open another dialog or read the requests, and std::mutex cannot be locked
    // twice by one thread, so the lock goes first.
    lock.unlock();
    done(std::nullopt);
  }

  void message(const MessageOptions& options, std::function<void()> done) override {
    record({"message", {}, std::nullopt, options.title, options.text});
    done();
  }

  void confirm(const MessageOptions& options, bool yes_no, std::function<void(bool)> done) override {
    record({yes_no ? "ask" : "confirm", {}, std::nullopt, options.title, options.text});
    bool answer = false;
    if (!take(confirms_, answer)) ++unscripted_;
    done(answer);
  }

  // Returns false and leaves `out` untouched when nothing is scripted, so the caller's initial
  // value becomes the default answer: nullopt for paths, false for a confirmation.
  template <class T>
  bool take(std::deque<T>& queue, T& out) {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  void record(DialogRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }

  mutable std::mutex mutex_;
  std::deque<std::optional<std::vector<std::filesystem::path>>> opens_;
  std::deque<std::optional<std::filesystem::path>> saves_;
  std::deque<bool> confirms_;
  std::vector<DialogRequest> requests_;
  // Callbacks of saves waiting for answer_held_save, oldest first. quit_loop destroys the ones
  // left without calling them.
  std::vector<std::function<void(std::optional<std::filesystem::path>)>> held_saves_;
  // Read by save alone; open and confirm answer at once whatever it says.
  bool hold_ = false;
  // Atomic because open and confirm raise it after take has released the mutex, and
  // unscripted_dialogs reads it without locking.
  std::atomic<int> unscripted_{0};
};

HeadlessBackend::HeadlessBackend(Options options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()), dialogs_(std::make_unique<Dialogs>()) {}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// Dialogs type.
HeadlessBackend::~HeadlessBackend() = default;

// ---- loop --------------------------------------------------------------------------------

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// False means the loop has ended and the work was dropped. True means only that it was queued: a
// quit_loop that comes before its turn still discards it.
bool HeadlessBackend::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (!alive_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
  return true;
}

// True from construction on, not just inside run_loop, so work can be queued before the loop is
// entered.
bool HeadlessBackend::loop_running() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

// Expects `lock` to be held and returns with it held, but releases it around the work, which may
// post more or quit. Callers must therefore read the shared state afresh after each call. False
// means that nothing is queued or the loop has ended.
bool HeadlessBackend::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty() || !alive_) return false;
  auto work = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  work();
  lock.lock();
  return true;
}

void HeadlessBackend::run_until_idle() {
  std::unique_lock lock(mutex_);
  while (run_one(lock)) {
  }
}

// Checks `done` after each piece of work and stops as soon as it holds, leaving later work queued.
// The time limit is looked at only when the queue is empty, and `done` is asked at least once even
// with a limit of zero.
bool HeadlessBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (run_one(lock)) {
      lock.unlock();
      bool finished = done();
      lock.lock();
      if (finished) return true;
    }
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The short wait makes the loop ask `done` again every 5 ms or so, because a condition met by
    // another thread need not come with a notification.
    wake_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

int HeadlessBackend::run_loop(std::function<void()> on_ready) {
  on_ready();
  if (!options_.blocking_run) {
    run_until_idle();
    std::lock_guard lock(mutex_);
    // Here -1 tells that the queue ran dry without a quit; a quit gives its own status.
    return exit_status_.value_or(-1);
  }
  std::unique_lock lock(mutex_);
  while (alive_) {
    // The lock stays held from the failed run_one until the wait begins, so a post or quit in
    // between cannot be missed. A spurious wake only goes round again.
    if (!run_one(lock)) wake_.wait(lock);
  }
  return exit_status_.value_or(0);
}

// The first call decides the status: after quit_loop(0), a quit_loop(1) returns early and
// exit_status still gives 0.
void HeadlessBackend::quit_loop(int status) {
  {
    std::lock_guard lock(mutex_);
    if (!alive_) return;
    alive_ = false;
    exit_status_ = status;
    // Work still queued is dropped; whoever waits on it learns that the loop ended.
    queue_.clear();
  }
  // The held callbacks are moved out under the dialogs' mutex and destroyed after it is released,
  // since destroying what they captured can run other code.
  std::vector<std::function<void(std::optional<std::filesystem::path>)>> held;
  {
    std::lock_guard lock(dialogs_->mutex_);
    held.swap(dialogs_->held_saves_);
  }
  held.clear();
  wake_.notify_all();
}

std::optional<int> HeadlessBackend::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

// ---- controls ------------------------------------------------------------------------------

void HeadlessBackend::post_run_event(RunEvent event) {
  post([this, event = std::move(event)]() mutable { app_->run_event(std::move(event)); });
}

// Takes the focus from the other windows before giving it, so the application hears the loss
// before the gain. An empty label only takes it away. A window that already has the focus gets no
// second event.
void HeadlessBackend::set_focused(const std::string& label) {
  post([this, label] {
    for (auto& window : app_->windows()) {
      if (window.label() != label && window.is_focused()) app_->window_focus_changed(window.label(), false);
    }
    if (!label.empty() && !app_->window(label)->is_focused()) app_->window_focus_changed(label, true);
  });
}

// The promise is shared because std::function needs a copyable closure. If the loop ends before
// the call has run, the closure is dropped along with the promise, and the future becomes ready
// holding a broken_promise exception instead of a result.
std::future<Result<json>> HeadlessBackend::invoke(const std::string& label, const std::string& name, json args,
                                                  bool from_app_page) {
  auto answer = std::make_shared<std::promise<Result<json>>>();
  auto future = answer->get_future();
  auto once = std::make_shared<std::once_flag>();
  post([this, label, name, args = std::move(args), from_app_page, answer, once]() mutable {
    app_->page_call(label, from_app_page, name, std::move(args), [answer, once](Result<json> result) {
      // A second set_value would throw, so only the first answer counts, also when two arrive from
      // different threads.
      std::call_once(*once, [&] { answer->set_value(std::move(result)); });
    });
  });
  return future;
}

// Pumps the loop itself, so it belongs on the main thread. Other queued work may run before the
// answer comes.
Result<json> HeadlessBackend::call(const std::string& label, const std::string& name, json args, bool from_app_page) {
  auto answer = invoke(label, name, std::move(args), from_app_page);
  if (!pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
    return error("no answer in time");
  return answer.get();
}

std::vector<RecordedEvent> HeadlessBackend::events_for(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? std::vector<RecordedEvent>{} : found->second.events;
}

void HeadlessBackend::set_close_policy(const std::string& label, ClosePolicy policy) {
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    found->second.close_policy = policy;
  }
  // A policy stands for a page that listens for close requests.
  app_->with_record(label, [&](App::WindowRecord& r) {
    // `none` removes every listener for the event, not just the 0 inserted below; setting a policy
    // twice adds nothing, as the same key is inserted.
    if (policy == ClosePolicy::none) r.listeners.erase(App::kCloseRequestedEvent);
    else r.listeners[App::kCloseRequestedEvent].insert(0);
  });
}

void HeadlessBackend::click(const std::string& id) {
  post([this, id] { app_->menu_picked(id); });
}

// False when there is no menu, no item with that accelerator, or the item is disabled. True means
// the click was queued, and the item's action waits for the loop.
bool HeadlessBackend::press_accelerator(const std::string& text) {
  if (!app_->menu()) return false;
  auto item = app_->menu()->find_accelerator(text);
  if (!item || !item->is_enabled()) return false;
  click(item->id());
  return true;
}

std::vector<MenuSnapshot> HeadlessBackend::menu_snapshot() const {
  return app_->menu() ? app_->menu()->snapshot() : std::vector<MenuSnapshot>{};
}

void HeadlessBackend::script_open(std::optional<std::vector<std::filesystem::path>> paths) {
  std::lock_guard lock(dialogs_->mutex_);
  dialogs_->opens_.push_back(std::move(paths));
}
void HeadlessBackend::script_save(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(dialogs_->mutex_);
  dialogs_->saves_.push_back(std::move(path));
}
void HeadlessBackend::script_confirm(bool yes) {
  std::lock_guard lock(dialogs_->mutex_);
  dialogs_->confirms_.push_back(yes);
}
void HeadlessBackend::hold_dialogs(bool hold) {
  std::lock_guard lock(dialogs_->mutex_);
  dialogs_->hold_ = hold;
}
// Answers the save held longest. The callback goes through post, so its effects show only after
// the loop is pumped, not when this returns.
bool HeadlessBackend::answer_held_save(std::optional<std::filesystem::path> path) {
  std::function<void(std::optional<std::filesystem::path>)> done;
  {
    std::lock_guard lock(dialogs_->mutex_);
    if (dialogs_->held_saves_.empty()) return false;
    done = std::move(dialogs_->held_saves_.front());
    dialogs_->held_saves_.erase(dialogs_->held_saves_.begin());
  }
  post([done, path] { done(path); });
  return true;
}
std::vector<DialogRequest> HeadlessBackend::dialog_requests() const {
  std::lock_guard lock(dialogs_->mutex_);
  return dialogs_->requests_;
}
int HeadlessBackend::unscripted_dialogs() const { return dialogs_->unscripted_; }

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

// The application is handed `event` itself, and the path returned is read from it afterwards, so a
// destination it changes there is what the caller sees.
std::pair<bool, std::filesystem::path> HeadlessBackend::request_download(const std::string& label, const std::string& url,
                                                                         const std::filesystem::path& proposed) {
  DownloadEvent event{DownloadEvent::Kind::Requested, url, proposed, std::nullopt, false};
  bool allowed = false;
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  post([&, done] {
    allowed = app_->download_event(label, event);
    done->set_value();
  });
  pump_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return {allowed, event.destination};
}

std::optional<std::string> HeadlessBackend::shown_title(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second.shown_title;
}

std::optional<std::string> HeadlessBackend::page_of(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second.page;
}

bool HeadlessBackend::native_window_exists(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.count(label) > 0;
}

std::vector<std::string> HeadlessBackend::printed() const {
  std::lock_guard lock(mutex_);
  return printed_;
}

std::vector<StandardKind> HeadlessBackend::performed() const {
  std::lock_guard lock(mutex_);
  return performed_;
}

// ---- Backend -------------------------------------------------------------------------------

Result<void> HeadlessBackend::install_menu(Menu&) { return {}; }

std::unique_ptr<CredentialStore> HeadlessBackend::make_credential_store(const std::string&) {
  return std::make_unique<MemoryCredentialStore>();
}

DialogBackend& HeadlessBackend::dialogs() { return *dialogs_; }

Result<void> HeadlessBackend::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
  return {};
}

void HeadlessBackend::perform_standard(StandardKind kind, const std::string&) {
  std::lock_guard lock(mutex_);
  performed_.push_back(kind);
}

Result<void> HeadlessBackend::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // Creating a window under a label already in use replaces the entry, dropping its events and
  // close policy. The title stands undecorated until show_title is called.
  windows_[spec.label] = NativeWindow{spec.title, ClosePolicy::none, {}, spec.page};
  return {};
}

void HeadlessBackend::destroy_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void HeadlessBackend::show_title(const std::string& label, const std::string& title, bool edited) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found != windows_.end()) found->second.shown_title = decorated_title(title, edited);
}

void HeadlessBackend::set_focus(const std::string& label) {
  // The window is looked up when the work runs, not when it is posted. set_focused then posts
  // again, so the focus changes one step later in the queue.
  post([this, label] {
    if (!app_->window(label)) return;
    bool focusable = false;
    app_->with_record(label, [&](App::WindowRecord& r) { focusable = r.spec.focusable; });
    if (focusable) set_focused(label);
  });
}

void HeadlessBackend::deliver_event(const std::string& label, const std::string& name, const json& payload) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found != windows_.end()) found->second.events.push_back({name, payload});
}

// The request is recorded as an event whatever the policy. `refuse` answers before this returns,
// while the other policies answer from the loop, so `done` must cope with both. `none` takes the
// same path as `accept`.
void HeadlessBackend::ask_page_to_close(const std::string& label, std::function<void(CloseAnswer)> done) {
  ClosePolicy policy = ClosePolicy::none;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    found->second.events.push_back({App::kCloseRequestedEvent, nullptr});
    policy = found->second.close_policy;
  }
  if (policy == ClosePolicy::refuse) {
    done(CloseAnswer::Refused);
    return;
  }
  if (policy == ClosePolicy::unanswered) {
    post([done] { done(CloseAnswer::Unanswered); });
    return;
  }
  // The page agrees and destroys its window, as a page's close listener does.
  post([this, label, done] {
    app_->finish_destroy(label);
    done(CloseAnswer::Agreed);
  });
}

void HeadlessBackend::print(const std::string& label) {
  std::lock_guard lock(mutex_);
  printed_.push_back(label);
}

void HeadlessBackend::toggle_devtools(const std::string&) {}

// The cast is unchecked: the application must have been built on a HeadlessBackend, or using the
// result is undefined behaviour.
HeadlessBackend& controls(App& app) { return static_cast<HeadlessBackend&>(app.backend()); }

}  // namespace shell::headless
