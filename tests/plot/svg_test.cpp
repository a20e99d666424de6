// The text of a picture is valid XML whatever bytes a name holds.
#include <gtest/gtest.h>

#include <string>

#include "plot/svg.h"

namespace qnet::plot {
namespace {

TEST(XmlText, KeepsCharactersAndReplacesWhatXmlCannotHold) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"tab\there\x7f", "tab?here?"},
      {"\xc2\x85", "?"},                         // a C1 control
      {"\xed\xa0\x80\xed\xbf\xbf", "??????"},    // surrogates, not UTF-8
      {"\xc0\xaf \xe0\x80\xaf", "?? ???"},       // overlong forms
      {"\xf4\x90\x80\x80", "????"},              // beyond U+10FFFF
      {"\xef\xbf\xbe\xef\xbf\xbf", "??"},        // U+FFFE and U+FFFF
      {"\xef\xb7\x90 \xf0\x9f\xbf\xbe", "? ?"},  // U+FDD0, U+1FFFE
      {"\xe2\x82", "??"},                        // cut short
      {"\xff\xfe", "??"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.in);
    EXPECT_EQ(xml_text(test.in), test.out);
  }
}

}  // namespace
}  // namespace qnet::plot
