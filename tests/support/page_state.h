#pragma once
// What a page of the app tells about itself when a test waited in vain for its
// report: whether its script still runs at all, how far it got and whether it
// holds the bridge. A page that does not answer has a web process that is busy
// or stuck; one that answers shows where its start stopped. Header-only: only
// programs that link the GTK backend include it.

#include "host/gtk/gtk_backend.h"

#include <chrono>
#include <string>

namespace tallomer::testing {

inline std::string page_state(host::gtk::GtkBackend& backend, const std::string& label)
{
    static constexpr const char* ASK = R"JS(return {
  address: location.href,
  loading: document.readyState,
  shown: document.visibilityState,
  bridge: typeof window.__TALLOMER_IPC__ === "object",
  view: window.__HOURLOOMS_VIEW__ ?? null,
  rendered: document.getElementById("root")?.childElementCount ?? null,
  canvases: document.querySelectorAll("canvas").length,
  since_start_ms: Math.round(performance.now()),
};)JS";
    auto answer = backend.evaluate(label, ASK);
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return "page `" + label + "` did not answer within 10 s: its script does not run";
    auto text = answer.get();
    if (!text)
        return "page `" + label + "` could not be asked: " + text.error();
    return "page `" + label + "`: " + *text;
}

}
