/*
 * Builds WebKit content-rule lists that block top-frame documents outside given origins, and
 * compiles them through a filter store kept per DocumentFilters. for_origins turns the origin list
 * into rule text, answers from the compiled or refused map when that text was seen before, and
 * otherwise saves it to the store, spinning the default main context until the asynchronous save
 * finishes.
 */
#include "platform/gtk/document_filter.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

namespace quorvel::gtk {
namespace {

// WebKit's policy error code for a load a content rule blocked; the public
// enumeration does not name it.
constexpr int kBlockedByContentRule = 104;

std::string regex_literal(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The store key is the SHA-256 of the rule text in hex, so equal text always maps to the same
// stored entry.
std::string identifier_of(const std::string& rules) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(rules.data()), rules.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string("documents-") + hex;
}

// Written by the save callback; it lives on for_origins' stack, which holds because that call does
// not return before done is set.
struct Compilation {
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;
  std::string error;
};

}  // namespace

std::string document_filter_rules(const std::vector<std::string>& origins) {
  const auto trigger = [](const std::string& filter) {
    return nlohmann::json{{"url-filter", filter}, {"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
  };
  nlohmann::json rules = nlohmann::json::array();
  rules.push_back({{"trigger", trigger(".*")}, {"action", {{"type", "block"}}}});
  for (const auto& origin : origins) {
    rules.push_back({{"trigger", trigger(std::string("^").append(regex_literal(origin)).append("/"))},
                     {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

bool blocked_by_document_filter(const GError* error) {
  return error && error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentRule;
}

DocumentFilters::~DocumentFilters() {
  for (auto& [rules, filter] : compiled_) webkit_user_content_filter_unref(filter);
}

Result<WebKitUserContentFilter*> DocumentFilters::for_origins(const std::vector<std::string>& origins) {
  const std::string rules = document_filter_rules(origins);
  if (const auto found = compiled_.find(rules); found != compiled_.end()) return found->second;
  if (const auto found = refused_.find(rules); found != refused_.end()) return fail(found->second);
  if (!store_) {
    store_ =
        GObjectHandle<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(store_dir_.c_str()));
  }
  Compilation compilation;
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      store_.get(), identifier_of(rules).c_str(), source, nullptr,
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Compilation*>(data);
        GError* error = nullptr;
        out->filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (!out->filter) out->error = error ? error->message : "the content rules did not compile";
        g_clear_error(&error);
        out->done = true;
      },
      &compilation);
  g_bytes_unref(source);
  // A view must not load before its rules are in place.
  while (!compilation.done) g_main_context_iteration(nullptr, TRUE);
  if (!compilation.filter) {
    const auto kept = refused_.emplace(rules, "cannot compile the document rules: " + compilation.error).first;
    return fail(kept->second);
  }
  // Another view may have asked for the same rules while the loop turned.
  const auto [kept, added] = compiled_.emplace(rules, compilation.filter);
  // The map already holds a filter for this text, so the new reference is dropped and the kept one
  // returned.
  if (!added) webkit_user_content_filter_unref(compilation.filter);
  return kept->second;
}

}  // namespace quorvel::gtk
