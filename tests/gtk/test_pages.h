#pragma once

#include <string>
#include <vector>

namespace quorvel::gtk::testing {

struct TestPage {
  std::string key;
  std::string html;
  std::vector<std::string> inline_hashes;
};

// "/inline.html": an inline script the policy does not list.
// "/hashed.html": an inline script whose hash the page's list holds.
const std::vector<TestPage>& test_pages();

}  // namespace quorvel::gtk::testing
