#pragma once
// Each table of the resource script registers itself; RegisterLumastraResources calls them all.
void RegisterLumastraStrings();
void RegisterLumastraMenus();
void RegisterLumastraDialogs();
void RegisterLumastraIcons();
void RegisterLumastraVersion();
