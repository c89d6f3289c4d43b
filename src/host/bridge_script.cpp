/*
 * Builds the two pieces of JavaScript that link a page with the host: one defines the bridge
 * object, the other calls its deliver function to pass an event in. Both insert host values as
 * JSON literals, so quotes and backslashes in a label or event name cannot break the script.
 */
#include "host/bridge_script.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

// Returns early if the bridge already exists, so running it twice keeps the registered listeners.
// Calls travel as JSON text, and failures reach the caller as plain strings. Handlers are stored
// per event under the id the host returned, which unlisten needs again. deliver loops over a copy,
// so a handler may unlisten while it runs, and one that throws is logged without stopping the
// rest.
constexpr const char* BRIDGE = R"JS((() => {
  if (window.__TALLOMER_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallomer;
  const listeners = new Map();
  const text = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject('The native bridge is not available.');
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(text(error));
    }
    return channel.postMessage(message).then(
      (reply) => (reply === undefined || reply === null ? null : JSON.parse(reply)),
      (error) => { throw text(error); });
  };
  const listen = async (event, handler) => {
    const id = await invoke('plugin:event|listen', { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return id;
  };
  const unlisten = (event, id) => {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  };
  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
  const deliver = (message) => {
    const forEvent = listeners.get(message.event);
    if (!forEvent) return;
    for (const [id, handler] of [...forEvent]) {
      try { handler({ event: message.event, id, payload: message.payload }); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, '__TALLOMER_IPC__', {
    value: Object.freeze({ invoke, listen, unlisten, emit, deliver, label: __LABEL__ }),
    enumerable: false, writable: false, configurable: false,
  });
})();)JS";

}

std::string bridge_script(const std::string& window_label)
{
    std::string script = BRIDGE;
    const std::string placeholder = "__LABEL__";
    // dump() supplies the quotes, so the placeholder stands bare in the script: label main becomes
    // "main" with its quotes. The placeholder must stay in the text, since replace() throws when
    // find() comes back empty-handed.
    script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(window_label).dump());
    return script;
}

// payload_json is inserted as it is and must already be one complete JSON value; an empty string
// would be a syntax error. The && guard makes the script do nothing on a page without the bridge.
std::string deliver_event_script(const std::string& event, const std::string& payload_json)
{
    return "window.__TALLOMER_IPC__&&window.__TALLOMER_IPC__.deliver({event:" + nlohmann::json(event).dump()
        + ",payload:" + payload_json + "});";
}

}
