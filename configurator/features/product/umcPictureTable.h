// Which picture of the device the product window shows for a product id. The table is kept
// apart from the model catalogue: a few ids have a picture but no model, and a model id may
// have no picture. Creating the picture itself is the window's job.
#pragma once

#include <cstdint>
#include <span>

namespace kesto {

struct TPictureRow {
    std::uint16_t ProductID;
    const char *PictureClass;   // the picture form's class name, e.g. "TfmAldor"
};

// Every row in lookup order; several ids share a picture class, each row is its own.
std::span<const TPictureRow> PictureTable();

// The first row for ProductID, or nullptr when the product has no picture.
const TPictureRow *PictureRowFor(std::uint16_t ProductID);

} // namespace kesto
