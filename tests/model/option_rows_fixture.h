#pragma once

// One row per published setting of an options class: name, type name,
// default (light and dark for themed colours; the two are the same
// otherwise).
struct TDefaultRow {
    const char* Name;
    const char* Type;
    double Light;
    double Dark;
    const char* Text = "";
};
