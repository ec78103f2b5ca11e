// What the site tool (tools/site) and the web build's program both know of a published
// site: the small data.tvx carries the list of the files its data/ folder holds, so that the
// page fetches only names that are there, and never asks the network for a name that is
// nowhere (an optional file the report may lack) or that the archive holds itself.
#pragma once

#include <string_view>

// The entry of the list: UTF-8, one name a line, LF line ends. A site without it (laid out
// by hand) has every name the archive lacks asked for in data/.
inline constexpr std::string_view SiteDataListName = "site-data.lst";
