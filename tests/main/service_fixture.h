#pragma once

// A launcher window with its own web view on the local page, as the shell
// builds it at start-up, and the scripts the service views are made of.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main/service_views.h"
#include "platform/url.h"
#include "support/fake_shell.h"

namespace quorvel::testing {

inline ServiceScripts small_scripts() {
  return {"/* brand */ __QUORVEL_LOCKUP_SVG__;\n", "/* feedback */\n", "<svg/>\n"};
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app = FakeApp::create();
    window = app->add_window("launcher");
    launcher = app->add_webview("launcher", "launcher", std::string(kLocalIndexUrl));
    app->manage(std::make_shared<ServiceScripts>(small_scripts()));
  }

  // A view as an earlier run left it.
  std::shared_ptr<FakeWebView> existing(const std::string& label, const std::string& url = "https://quorvel.kr/") {
    return app->add_webview("launcher", label, url);
  }
  std::shared_ptr<FakeWebView> view(const std::string& label) {
    return std::static_pointer_cast<FakeWebView>(app->get_webview(label));
  }

  std::shared_ptr<FakeApp> app;
  std::shared_ptr<FakeWindow> window;
  std::shared_ptr<FakeWebView> launcher;
};

}  // namespace quorvel::testing
