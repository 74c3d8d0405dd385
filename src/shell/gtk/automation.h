// WebKit automation (WebDriver through WebKitWebDriver) of the program's own pages, for
// end-to-end tests in the real engine. Only a build that is not a release build offers
// it, and only when the program was started with "--automation" (as WebKitWebDriver
// starts a browser); otherwise no web view can be controlled from outside.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace shell::gtk {

inline constexpr const char* kAutomationOption = "--automation";

// Removes every "--automation" from the command line (GApplication knows no such option)
// and answers whether automation was asked for and may run in this build. A release
// build prints that it ignores the option.
bool take_automation_option(std::vector<std::string>& arguments);

struct AutomationHooks {
  std::string name;  // application name and version reported to the driver
  unsigned major = 0, minor = 0, micro = 0;
  // The web view a new WebDriver session starts on: one the program itself made.
  std::function<WebKitWebView*()> session_view;
};

// Lets WebKitWebDriver start sessions on `context`; web views made afterwards must be made
// with "is-controlled-by-automation" TRUE for the driver to see them.
void allow_automation(WebKitWebContext* context, AutomationHooks hooks);

}  // namespace shell::gtk
