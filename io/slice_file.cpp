/*
 * Writes the selected slice either as its texture in a PNG or as its field magnitude in a 2D data
 * file, the kind also choosing the extension of the generated name.
 */
#include "io/slice_file.h"

#include "io/data_files.h"
#include "model/workspace.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

namespace orbweave {

std::string SaveSliceNow(Workspace& ws, int index, SliceSaveKind kind) {
    const std::string extension = kind == SliceSaveKind::Png ? ".PNG" : ".2df";
    const std::string name = SliceImageFileName(ws, index, extension);
    if (kind == SliceSaveKind::Png)
        return SaveBitmapToFile(ws.slices[static_cast<std::size_t>(index)].Texture, name);
    return WriteField(name, SliceToField(ws, index, 0));
}

} // namespace orbweave
