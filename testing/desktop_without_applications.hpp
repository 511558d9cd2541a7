#pragma once

#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

namespace testing_kit {

// A desktop on which no application is registered, so nothing can open a file with its default
// application: the XDG data and config folders point into a temporary folder for the object's
// life, the system data folder holding what /usr/share holds (toolkits and the web view need it)
// except its applications. GLib reads the variables once per process: make the object before the
// first GLib or toolkit call (each test runs in a process of its own).
class DesktopWithoutApplications {
public:
    // Makes the folders and points the XDG variables at them.
    DesktopWithoutApplications();

private:
    TempFolder home_;
    ScopedEnv data_home_;
    ScopedEnv config_home_;
    ScopedEnv data_dirs_;
    ScopedEnv config_dirs_;
};

} // namespace testing_kit
