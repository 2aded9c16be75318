#pragma once

namespace lirn::desktop {

// Whether the system appearance counts as dark. Its only effect is the check
// marks of the (unattached) native menu, so no program is run to find out:
// the answer is dark, as where the appearance cannot be queried.
inline bool probe_dark_theme() { return true; }

}  // namespace lirn::desktop
