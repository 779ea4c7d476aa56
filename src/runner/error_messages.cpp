/*
 * Turns a bridge error code into fixed Korean text for the page. A code is looked up in a fixed
 * table of code and message pairs, and a code that is absent or not in the table gets one general
 * message.
 */
#include "runner/error_messages.h"

#include <array>
#include <utility>

namespace quorvel {
namespace {

// Returned for an absent code and for every code the table lacks.
constexpr std::string_view kDefaultMessage = "러너 작업을 완료하지 못했습니다.";

// The 19 in the type must match the entry count by hand: one entry too many fails to compile.
// Adding a code means adding its pair and raising this count.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMessages{{
    {"unknown_op", "이 버전의 러너가 작업을 지원하지 않습니다."},
    {"invalid_input", "러너 입력을 확인해 주세요."},
    {"invalid_json", "러너가 요청을 읽지 못했습니다."},
    {"payload_too_large", "러너 요청 크기가 너무 큽니다."},
    {"login_required",
     "Quorvel 로그인이 필요해요. ‘Quorvel 로그인 시작’에서 로그인한 뒤 ‘로그인 완료 · 다음’을 눌러 주세요."},
    {"service_upgrade_required",
     "로그인은 확인됐지만 서버가 이 앱의 워크스페이스 연결을 지원하지 않습니다. 서버 업데이트가 필요해요."},
    {"service_unavailable", "서버 응답이 지연되고 있어요. 잠시 후 다시 확인해 주세요."},
    {"workspace_denied", "선택한 워크스페이스에 접근할 권한이 없습니다. 초대 수락 여부와 로그인 계정을 확인해 주세요."},
    {"binding_mismatch", "저장된 연결과 현재 계정 또는 워크스페이스가 다릅니다. 연결 정보를 다시 확인해 주세요."},
    {"account_changed", "로그인 계정이 변경됐습니다. 워크스페이스를 다시 확인하고 연결해 주세요."},
    {"profile_already_bound", "이 브라우저 프로필은 이미 다른 연결에 사용 중입니다. 별도 프로필 이름을 사용해 주세요."},
    {"invalid_chrome_profile",
     "기본 또는 일반 Chrome 프로필만 사용할 수 있습니다. Guest/System 프로필은 연결할 수 없어요."},
    {"chrome_profile_not_found",
     "선택한 Chrome 프로필을 찾지 못했어요. Chrome 프로필 목록을 새로고침한 뒤 다시 선택해 주세요."},
    {"chrome_not_found", "Google Chrome을 찾지 못했어요. Chrome 설치 상태를 확인해 주세요."},
    {"connector_required",
     "Chrome 확장 프로그램의 네이버 확인 결과를 아직 받지 못했습니다. 확장 프로그램을 설치한 뒤 열린 네이버 탭에서 "
     "로그인을 마쳐 주세요."},
    {"connector_request_not_found",
     "Chrome 확장 연결 요청이 만료됐거나 다른 Chrome 설치에서 처리됐습니다. 네이버 로그인 열기를 다시 눌러 주세요."},
    {"naver_login_required",
     "네이버 로그인을 기다리고 있어요. 네이버 로그인 창에서 로그인한 뒤 ‘로그인 완료 · 블로그 확인’을 눌러 주세요."},
    {"naver_owner_not_verified",
     "내 블로그를 확인하지 못했어요. 블로그가 개설된 계정인지 확인한 뒤 다시 시도해 주세요."},
    {"naver_account_changed",
     "기존에 연결한 블로그와 다른 계정입니다. 기존 계정으로 로그인하거나 설정에서 새 프로필을 사용해 주세요."},
}};

}  // namespace

// Codes match exactly and case-sensitively, byte for byte, so "Login_required" falls to the
// default. The message is copied into the returned string, which the caller owns.
std::string runner_error_message(std::optional<std::string_view> code) {
  if (code) {
    // A linear scan over the table; if a code were listed twice, its first message would win.
    for (const auto& [known, message] : kMessages) {
      if (*code == known) return std::string(message);
    }
  }
  return std::string(kDefaultMessage);
}

}  // namespace quorvel
