// A test changes the window's settings the way its pages and features do:
// `edit` changes a copy, and each section it changed goes to the window as
// that section's SetSettings command, carried out at once (ahead of any
// command waiting for the frame); the window's save point (its next logic
// pass) saves once. So a test sees the value take effect in the window's own
// state, and a change the window would store or save differently shows here.
#pragma once

#include <tuple>
#include <utility>

#include "main/app.hpp"
#include "settings/sections.hpp"
#include "settings/settings.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::app::testing {

namespace detail {
template <class S>
void store_if_changed(App& app, const settings::Settings& changed) {
  const S& value = settings::section_of<S>(changed);
  if (value != settings::section_of<S>(app.settings())) app.run_command(cmd::SetSettings<S>{value});
}
}  // namespace detail

template <class Edit>
void change_settings(App& app, Edit&& edit) {
  settings::Settings changed = app.settings();
  std::forward<Edit>(edit)(changed);
  std::apply([&]<class... S>(const S&...) { (detail::store_if_changed<S>(app, changed), ...); },
             settings::SettingsSections{});
}

}  // namespace vessarin::app::testing
