/*
 * Answers calls to commands that are not available yet, while holding them to the same rules as
 * working ones. Each listed argument is decoded in order, then the launcher or studio caller rule
 * is checked. Only a call passing both gets the not-available rejection. A malformed call or a
 * wrong caller is therefore refused for that fault first.
 */
#include "main/pending_command.h"

#include "main/caller_checks.h"
#include "main/command_frame.h"
#include "platform/arg_decoding.h"

namespace quorvel {

void refuse_pending_command(const CommandCall& call, std::initializer_list<ArgSpec> args, CallerRule rule) {
  for (const auto& arg : args) {
    Status decoded;
    switch (arg.kind) {
      case ArgKind::string: if (auto r = arg_string(call, arg.key); !r) decoded = fail(r.error()); break;
      case ArgKind::optional_string: if (auto r = arg_optional_string(call, arg.key); !r) decoded = fail(r.error()); break;
      case ArgKind::boolean: if (auto r = arg_bool(call, arg.key); !r) decoded = fail(r.error()); break;
      case ArgKind::optional_boolean: if (auto r = arg_optional_bool(call, arg.key); !r) decoded = fail(r.error()); break;
      case ArgKind::optional_value: if (auto r = arg_optional_value(call, arg.key); !r) decoded = fail(r.error()); break;
      case ArgKind::record: {
        // A record argument only has to be present; its contents are not checked.
        auto r = find_arg(call, arg.key);
        if (!r) decoded = fail(r.error());
        else if (!*r) decoded = fail(invalid_args(arg.key, call.command, missing_required_key(call.command, arg.key)));
        break;
      }
    }
    if (!decoded) {
      call.reply.reject(decoded.error());
      return;
    }
  }
  const Status checked =
      rule == CallerRule::launcher ? require_launcher_caller(*call.webview) : require_studio_caller(*call.webview);
  if (!checked) {
    call.reply.reject(checked.error());
    return;
  }
  call.reply.reject(not_available_text(call.command));
}

}  // namespace quorvel
