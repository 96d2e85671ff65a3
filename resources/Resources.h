#pragma once
// Registers the program's resource tables with the platform. Called once, before anything looks
// a resource up.
void RegisterLumastraResources();
