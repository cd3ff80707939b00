// The operating-system gate that the operations opening devices run first.
#pragma once

namespace hrx {

// True on the NT platform (any version) and on the Windows platform from version 4.10 on.
bool isSupportedOs();

}  // namespace hrx
