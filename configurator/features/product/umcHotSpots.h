// The clickable parts of each device picture and what a click on one of them selects, as data,
// so that the rules are checked without widgets.
#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kesto::configurator {

struct THotSpotRow {
    QString Name;          // exact, as the picture names it ("button1", "usb0", ...)
    int ID = 0;
    QString Hint;          // exact, blanks and line breaks included; may be empty
    QString ElementId;     // the shape's id in the picture's SVG: "hs-<Name>" or "hs-<Name>-<ID>"
};

// One "lower-cased name contains Substring -> object type" test of a click handler.
struct TObjectTest {
    QString Substring;
    int ObjectType;        // a kesto::TObjectType
};

struct TPictureHotSpots {
    QString PictureClass;              // "TfmAldor"
    std::vector<THotSpotRow> HotSpots; // in the picture's order (also the Tab order)
    bool HasHandler = true;            // false: clicks select but report nothing
    int IndexBase = 0;                 // object index = ID - IndexBase
    std::vector<TObjectTest> Tests;    // tried in order on a selected hot spot
    int MaxButtonId = -1;              // GetHotSpot finds nothing above it; -1 = no limit
};

// Every picture class, in PictureTable's order of first appearance.
std::span<const TPictureHotSpots> AllPictureHotSpots();

// The picture class's data, or nullptr for an unknown class.
const TPictureHotSpots *PictureHotSpots(const QString &pictureClass);

// What the click handler reports for a hot spot once its selected state has been toggled.
struct TObjectSelection {
    int ObjectType;        // a kesto::TObjectType
    int Index;
    bool operator==(const TObjectSelection &) const = default;
};

// nullopt when the picture has no click handler.
std::optional<TObjectSelection> ClickSelection(const TPictureHotSpots &picture,
                                               const QString &name, int id, bool selected);

// The hot-spot name a device button index is looked up by: "button" + (btnIndex + 1).
QString ButtonHotSpotName(int btnIndex);

} // namespace kesto::configurator
