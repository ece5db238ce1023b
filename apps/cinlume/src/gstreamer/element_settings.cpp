/*
 * Turns the element's properties into pipeline settings and reads the lut file's table, caching
 * the table by file name.
 */
#include "gstreamer/element_settings.hpp"

#include "grading/cube_file.hpp"

namespace cinlume {

PipelineSettings ElementSettings::pipeline_settings(
    std::shared_ptr<const LutTable> lut_table) const {
    PipelineSettings s;
    s.lut_preset = look;
    s.lut_table = std::move(lut_table);
    s.auto_framing = framing;
    s.gaze_correction = gaze;
    s.gaze_strength = gaze_strength;
    s.band_worker = true;
    s.overlap_frames = false;
    s.face_detector = face_detector;
    // An empty model name picks the default model; any other text goes through face_model_path.
    s.face_model = face_model.empty() ? default_face_model() : face_model_path(face_model);
    s.framing = framing_settings();
    s.skin_smoothing = skin;
    s.relight = relight;
    return s;
}

Result<std::shared_ptr<const LutTable>> LutFileCache::table_for(const std::string& file) {
    // The same name as last time returns the cached table, which is null for an empty name.
    if (file_ && *file_ == file)
        return table_;
    std::shared_ptr<const LutTable> table;
    if (!file.empty()) {
        // The path is built from the name's bytes as UTF-8 through char8_t, so a non-ASCII name
        // does not depend on the locale's narrow encoding.
        Result<LutTable> read = read_cube_file(std::filesystem::path(
            std::u8string_view(reinterpret_cast<const char8_t*>(file.data()), file.size())));
        // On a read error the cache keeps its previous name and table, so the next call with this
        // name reads the file again.
        if (!read)
            return std::unexpected(std::move(read.error()));
        table = std::make_shared<const LutTable>(std::move(*read));
    }
    file_ = file;
    table_ = std::move(table);
    return table_;
}

}  // namespace cinlume
