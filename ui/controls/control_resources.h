#pragma once

// Registers the controls' pictures (":/CIRCLE_PROGRESS", ":/BM_CLRBTNDOWN");
// a static library's resources are only there once something asks for them.
void InitControlResources();
