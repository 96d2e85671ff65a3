#pragma once
// The slideshow view comes with the picture pane.
