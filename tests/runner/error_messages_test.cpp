/*
 * Pins runner_error_message. Each code in kCodes maps to its own message, different from every
 * other code's message and from the default. Anything else, including near misses and a missing
 * code, falls back to kDefault.
 */
#include "runner/error_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel {
namespace {

// The fallback text that unknown codes are compared against.
constexpr const char* kDefault = "러너 작업을 완료하지 못했습니다.";
// Codes expected to have a message of their own.
constexpr const char* kCodes[] = {"unknown_op",
                                  "invalid_input",
                                  "invalid_json",
                                  "payload_too_large",
                                  "login_required",
                                  "service_upgrade_required",
                                  "service_unavailable",
                                  "workspace_denied",
                                  "binding_mismatch",
                                  "account_changed",
                                  "profile_already_bound",
                                  "invalid_chrome_profile",
                                  "chrome_profile_not_found",
                                  "chrome_not_found",
                                  "connector_required",
                                  "connector_request_not_found",
                                  "naver_login_required",
                                  "naver_owner_not_verified",
                                  "naver_account_changed"};

TEST(RunnerErrorMessages, KnownCodesGiveTheirOwnMessage) {
  EXPECT_EQ(runner_error_message("workspace_denied"),
            "선택한 워크스페이스에 접근할 권한이 없습니다. 초대 수락 여부와 로그인 계정을 확인해 주세요.");
  EXPECT_EQ(runner_error_message("login_required"),
            "Quorvel 로그인이 필요해요. ‘Quorvel 로그인 시작’에서 로그인한 뒤 ‘로그인 완료 · 다음’을 눌러 주세요.");
  std::set<std::string> messages;
  for (const char* code : kCodes) {
    const std::string message = runner_error_message(code);
    EXPECT_NE(message, kDefault) << code;
    messages.insert(message);
  }
  // A set size equal to the code count shows that no two codes share a message.
  EXPECT_EQ(messages.size(), std::size(kCodes));
}

TEST(RunnerErrorMessages, EverythingElseGetsTheDefault) {
  // Matching is exact: a capital letter, a leading or trailing space, or an extra suffix all miss.
  for (const char* code : {"Workspace_denied", " workspace_denied", "workspace_denied ", "operation_failed",
                           "runner_timeout", "", "naver_owner_not_verified_x", "connector_request_not_found_"}) {
    EXPECT_EQ(runner_error_message(code), kDefault) << code;
  }
  // Passing no code at all also gives the default.
  EXPECT_EQ(runner_error_message(std::nullopt), kDefault);
}

TEST(RunnerErrorMessages, OnlyTheNaverLoginMessageSaysItIsWaitingForNaver) {
  for (const char* code : kCodes) {
    // Only the naver_login_required message may contain this phrase.
    const bool waiting = runner_error_message(code).find("네이버 로그인을 기다") != std::string::npos;
    EXPECT_EQ(waiting, std::string(code) == "naver_login_required") << code;
  }
}

}  // namespace
}  // namespace quorvel
