// Linked into every test program: the caller's overrides of the content
// folder and the settings file are set aside before any test runs, so each
// test reads the folder and the file it chooses (a test of the overrides sets
// them itself).

#include <cstdlib>

namespace
{
const bool GEnvironmentSetAside = []
{
    ::unsetenv("KX_CONTENT_DIR");
    ::unsetenv("KX_SETTINGS_FILE");
    return true;
}();
} // namespace
