#pragma once
// The program's web site: Help > Web Site, the About box's button and a click on the picture all
// open this one address.

inline constexpr char kWebSiteAddress[] = "http://www.lumastra.example/";
