/*
 * Builds the JavaScript that joins a page to the native side, by putting literals in place of the
 * template's $NAMES. In the running script, a call event from the page goes to the message handler
 * with the token, and the result returns as an answer event with the same id. The other way round,
 * the native side calls event and closeRequested on a frozen global object. A close request is a
 * promise that waits in a map until the page's close answer brings its id.
 */
#include "shell/gtk/bridge_script.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "shell/app.h"

namespace shell::gtk {
namespace {

// Placeholders are JSON literals, so any text given for them stays a plain string.
constexpr std::string_view kTemplate = R"js((() => {
  'use strict';
  const token = $TOKEN;
  const handler = window.webkit.messageHandlers[$HANDLER];
  const send = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(detail) }));
  const parse = (text) => { try { return JSON.parse(text); } catch { return undefined; } };
  const call = (cmd, args) => handler.postMessage(JSON.stringify({ token, cmd, args })).then((text) => JSON.parse(text));
  const reason = (error) => (error instanceof Error ? error.message : String(error));

  // The page's scripts find the bridge, and their window's label, here.
  document.documentElement.setAttribute('data-quorvalent-shell', $LABEL);

  document.addEventListener($CALL, (event) => {
    const message = parse(event.detail);
    if (!message || typeof message.id !== 'number' || typeof message.cmd !== 'string') return;
    const args = message.args && typeof message.args === 'object' ? message.args : {};
    call(message.cmd, args).then(
      (value) => send($ANSWER, { id: message.id, ok: true, value }),
      (error) => send($ANSWER, { id: message.id, ok: false, error: reason(error) }));
  });

  const closes = new Map();
  let nextClose = 1;
  document.addEventListener($CLOSE_ANSWER, (event) => {
    const message = parse(event.detail);
    const resolve = message && closes.get(message.id);
    if (!resolve) return;
    closes.delete(message.id);
    resolve(message.refused === true);
  });

  // What the native side calls in this world.
  Object.defineProperty(globalThis, '__quorvalentShell', { value: Object.freeze({
    event(name, payloadText) { send($EVENT, { event: name, payload: JSON.parse(payloadText) }); },
    closeRequested() {
      return new Promise((resolve) => {
        const id = nextClose++;
        closes.set(id, resolve);
        send($EVENT, { event: $CLOSE_EVENT, payload: null, close: id });
      });
    },
  }) });

  // Outside links open in the default browser: a plain main-button click on a link to a
  // new window, or any link clicked with Ctrl or Shift, unless the page handled it.
  if ($LINK_OPENING) window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    call('plugin:opener|open_url', { url: link.href }).catch(() => {});
  });
})();
)js";

void replace_all(std::string& text, std::string_view name, const std::string& value) {
  // The search goes on behind the inserted value, so a value that contains the name cannot make
  // the loop run for ever.
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

// dump adds the quotes and escapes what is inside, so a quote in the text cannot end the literal
// early. It throws on text that is not valid UTF-8.
std::string literal(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string bridge_script(const std::string& token, const std::string& label, bool link_opening) {
  std::string script(kTemplate);
  // Longer names first, so "$CLOSE_ANSWER" is not taken for "$CLOSE_EVENT" or the like.
  replace_all(script, "$CLOSE_ANSWER", literal(kCloseAnswerEvent));
  // Not a DOM event type but the name inside the detail of a page event: a close request travels
  // as an ordinary event that also carries a close id.
  replace_all(script, "$CLOSE_EVENT", literal(App::kCloseRequestedEvent));
  // A bare true or false, without quotes: the string "false" would count as true in the script's
  // if.
  replace_all(script, "$LINK_OPENING", link_opening ? "true" : "false");
  replace_all(script, "$HANDLER", literal(kBridgeHandler));
  // Stands in the template twice, for success and for failure, so each occurrence has to be
  // replaced.
  replace_all(script, "$ANSWER", literal(kAnswerEvent));
  // Each pass also runs over the values put in before it, so a value must not contain a name that
  // is still to be replaced.
  replace_all(script, "$TOKEN", literal(token));
  replace_all(script, "$LABEL", literal(label));
  replace_all(script, "$EVENT", literal(kPageEvent));
  replace_all(script, "$CALL", literal(kCallEvent));
  return script;
}

}  // namespace shell::gtk
