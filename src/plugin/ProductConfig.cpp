/*
 * Defines the two constant product records, one for Slides mode and one for Document mode, each
 * with its display name, four-character host identifier, description and about text.
 */
#include "plugin/ProductConfig.h"

namespace vexo {

const ProductConfig kSlidesProductConfig{
    PlayerMode::Slides, "Vexo Slides", "KPLV",
    "Pick any picture: every picture in that folder becomes a slide. Transitions, auto play, "
    "BPM, live folder watch.",
    "Vexo Slides 1.0 by the Vexo team - https://vexo.example"};
const ProductConfig kPdfProductConfig{
    PlayerMode::Document, "Vexo PDF", "KPLD",
    "Pick a PDF: its pages become slides. Single or two pages, scrolling, transitions, auto "
    "play, BPM.",
    "Vexo PDF 1.0 by the Vexo team - https://vexo.example"};

}  // namespace vexo
