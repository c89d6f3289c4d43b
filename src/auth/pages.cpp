// The small HTML pages the sign-in listener answers the browser with.

#include "auth/sign_in.h"

namespace auth {

namespace {

constexpr std::string_view PAGE_TEMPLATE
    = "<!doctype html><meta charset=\"utf-8\"><title>Tallomer</title>\n"
      "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#17181c;color:#f1f2f4;"
      "font:15px/1.5 -apple-system,Segoe UI,system-ui,sans-serif}\n"
      "main{max-width:360px;padding:28px 30px;border:1px solid #2e3138;border-left:3px solid #ffd92e}\n"
      "h1{margin:0 0 6px;font-size:20px}p{margin:0;color:#969ba7}b{color:#ffd92e;font-weight:600}</style>\n"
      "<main><h1>TITLE</h1><p>BODY</p></main>";

constexpr const char* SIGNED_IN_TITLE = "You're signed in";
constexpr const char* SIGNED_IN_BODY = "Go back to <b>Tallomer</b>. You can close this tab.";
constexpr const char* FAILED_TITLE = "Sign-in did not finish";
constexpr const char* CANCELLED_TITLE = "That sign-in was cancelled";
constexpr const char* FOREIGN_TITLE = "That sign-in is not this app's";
constexpr const char* START_AGAIN = "Go back to Tallomer and start again.";

// Searching goes on after each inserted text, so a replacement that contains `from` is not scanned
// again: "&" becomes "&amp;" once, where searching from the same place would never end. `from`
// must not be empty, because an empty needle matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}

std::string escape_html(std::string_view text)
{
    std::string out(text);
    // The ampersand goes first; done later, it would also change the ones the other three lines
    // put in, turning "<" into "&amp;lt;".
    replace_all(out, "&", "&amp;");
    replace_all(out, "<", "&lt;");
    replace_all(out, ">", "&gt;");
    replace_all(out, "\"", "&quot;");
    return out;
}

std::string page(std::string_view title, std::string_view body)
{
    std::string html(PAGE_TEMPLATE);
    // Both values go in as markup, so callers escape foreign text first. The title goes in before
    // the body, so a title holding BODY would be filled too, while TITLE inside a body stays.
    replace_all(html, "TITLE", title);
    replace_all(html, "BODY", body);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
}

std::string outcome_page(const FlowOutcome& outcome)
{
    if (outcome.kind == FlowOutcome::Kind::SignedIn)
        return page(SIGNED_IN_TITLE, SIGNED_IN_BODY);
    if (outcome.error == CANCELLED)
        return cancelled_page();
    // The error text may hold a message from the service, so it is escaped; the fixed bodies are
    // not, because one carries its own bold tags.
    return page(FAILED_TITLE, escape_html(outcome.error));
}

std::string cancelled_page()
{
    return page(CANCELLED_TITLE, START_AGAIN);
}

std::string foreign_state_page()
{
    return page(FOREIGN_TITLE, START_AGAIN);
}

}
