// `PORT`: the resource server's TCP port, one value per process, picked on
// first use. The pick binds the server's listening sockets itself (on every
// loopback address that "localhost" names), so the port that every
// runtime-page configuration names is held from the moment it is known.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace notebook_services {

// Listening sockets, all bound to one port.
struct Listeners {
  std::uint16_t port = 0;
  std::vector<int> sockets;
};

// A value picked once, on first use. A failed pick is final: every later use
// fails the same way without trying again.
class PortCell {
 public:
  using Picker = std::function<std::optional<Listeners>()>;
  explicit PortCell(Picker picker);

  // The port; the first caller picks it and concurrent callers wait for that
  // pick. Throws std::runtime_error("Failed to find unused port") when the pick
  // failed, now or earlier.
  std::uint16_t get();
  // The listening sockets of the pick (picking first if needed), handed over
  // once; later calls get none.
  std::vector<int> take_sockets();

 private:
  enum class State { unpicked, picked, failed };
  // Runs the picker on first use only; called with the lock held.
  void init_port();

  Picker picker_;
  std::mutex mutex_;
  State state_ = State::unpicked;
  Listeners listeners_;
};

// The process-wide port of the resource server.
extern PortCell PORT;

// Binds a free port on every loopback address that "localhost" names
// (127.0.0.1, and ::1 where the system has it), or none when no port is free.
std::optional<Listeners> pick_loopback_port();

}  // namespace notebook_services
