// `vivi demo`: the charts, every registered demo tile, and the contact sheet index.html.
#ifndef VIVI_TOOLS_DEMO_H
#define VIVI_TOOLS_DEMO_H

#include <string>

namespace vivi::tool {

// Writes the charts and the tiles' outputs into folder (created when missing) and the contact
// sheet; prints the path of index.html on standard output. A failed tile is reported by its
// command and shown as failed on the sheet; the others are still made, and then Error is
// thrown. Ctrl-C throws Cancelled.
void RunDemo(const std::string& folder, bool quiet);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_DEMO_H
