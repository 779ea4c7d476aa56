#pragma once

// Texts the feedback panel shows to the user as they are.

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kNoteRejected = "내용과 첨부파일을 확인해주세요.";
inline constexpr std::string_view kImageFormatInvalid = "이미지 형식이 올바르지 않습니다.";
inline constexpr std::string_view kImageRejected = "PNG, JPEG, WebP 이미지를 2MB 이하로 첨부해주세요.";
inline constexpr std::string_view kNoteIdTaken = "이미 저장된 접수번호입니다.";
inline constexpr std::string_view kCallerRefused = "이 화면에서는 피드백에 접근할 수 없습니다.";
inline constexpr std::string_view kLockPoisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view kOperationUnsupported = "지원하지 않는 작업입니다.";
inline constexpr std::string_view kNoNote = "내용이 없습니다.";
inline constexpr std::string_view kNoId = "접수번호가 없습니다.";
inline constexpr std::string_view kNoStatus = "상태가 없습니다.";
inline constexpr std::string_view kBadStatus = "잘못된 상태입니다.";
// A note call that came, or would have run, after the program began to end.
inline constexpr std::string_view kNotesClosing = "Quorvel is closing.";

}  // namespace quorvel
