#pragma once

// Keeps a view's main frame on its documents' origins. WebKit's navigation
// stage cannot tell the page's own navigation from a frame's, but a content
// rule can: it stops a top-frame document request before the request is sent.

#include <webkit/webkit.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/gobject_handle.h"
#include "platform/result.h"

namespace quorvel::gtk {

// The rule list: every top-frame document is blocked but those whose address
// starts with one of `origins` and a slash.
std::string document_filter_rules(const std::vector<std::string>& origins);

// WebKit's error for a load that a content rule blocked.
bool blocked_by_document_filter(const GError* error);

// Compiled rule lists, kept for the shell's life: one per set of origins.
class DocumentFilters {
 public:
  explicit DocumentFilters(std::filesystem::path store_dir) : store_dir_(std::move(store_dir)) {}
  ~DocumentFilters();
  DocumentFilters(const DocumentFilters&) = delete;
  DocumentFilters& operator=(const DocumentFilters&) = delete;

  // Compiles the list the first time a set is asked for, turning the UI loop
  // until WebKit is done; UI thread only.
  Result<WebKitUserContentFilter*> for_origins(const std::vector<std::string>& origins);

 private:
  std::filesystem::path store_dir_;
  GObjectHandle<WebKitUserContentFilterStore> store_;
  std::map<std::string, WebKitUserContentFilter*> compiled_;
  // Rules that would not compile, with why: the same text fails again, and
  // asking again would only turn the loop once more.
  std::map<std::string, std::string> refused_;
};

}  // namespace quorvel::gtk
