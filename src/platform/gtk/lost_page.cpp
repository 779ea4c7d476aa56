/*
 * Decides whether a view's lost web process came back too soon, and builds the page shown in its
 * place when it did. ProcessLosses keeps only the time of the previous loss, so each call compares
 * against the one just before it. lost_page_html puts the address, escaped, into the retry link's
 * href.
 */
#include "platform/gtk/lost_page.h"

namespace quorvel::gtk {
namespace {

// Escapes the five characters that could end the quoted href value or open markup; every other
// byte, multi-byte UTF-8 included, is copied as is. Example: a&b"c becomes a&amp;b&quot;c.
std::string html_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

bool ProcessLosses::again(Clock::time_point now, Clock::duration too_soon) {
  // The first loss finds no earlier time and is never too soon. With the default of 30 seconds,
  // losses at 10 s and 25 s make the second one return true.
  const bool soon = last_ && now - *last_ < too_soon;
  // Stored whether or not the loss was too soon.
  last_ = now;
  return soon;
}

std::string lost_page_html(const std::string& address) {
  // No script: the retry is a plain link, which the view's navigation rules
  // judge as any other.
  return "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Quorvel</title>"
         "<style>body{font-family:system-ui,-apple-system,\"Segoe UI\",sans-serif;color:#1e293b;"
         "background:#fff;margin:0;font-size:14px;line-height:1.6}"
         "header{display:flex;flex-wrap:wrap;align-items:center;gap:8px 16px;padding:12px 24px;"
         "border-bottom:1px solid #e2e8f0}"
         "h1{font-size:16px;line-height:24px;margin:0}p{margin:16px 24px}"
         "a{display:inline-block;padding:6px 16px;border-radius:8px;background:#27272a;color:#fff;"
         "text-decoration:none;font-weight:500;line-height:24px}</style>"
         "</head><body><header><h1>화면을 다시 열지 못했어요</h1>"
         "<a id=\"retry\" href=\"" +
         html_escaped(address) +
         "\">다시 시도</a></header>"
         "<p>이 화면이 잇달아 멈췄어요. 다시 시도를 누르면 화면을 다시 불러옵니다.</p></body></html>";
}

}  // namespace quorvel::gtk
