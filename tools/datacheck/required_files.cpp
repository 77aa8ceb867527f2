#include "required_files.h"

namespace datacheck {

namespace {

const char* const kLevelFiles[] = {"Homeworld/hw_terrain.png", "sprites/colours_DNA.png", "stream/Homeworld/p1Start",
                                   "stream/Homeworld/waterSources", nullptr};
// The resource tables, read from their names alone when the boot steps start the resources.
const char* const kResourceTables[] = {"GeneratedDataFiles/Groups.csv",   "GeneratedDataFiles/Models.csv",
                                       "GeneratedDataFiles/Skins.csv",    "GeneratedDataFiles/Skels.csv",
                                       "GeneratedDataFiles/Anims.csv",    "GeneratedDataFiles/Textures.csv",
                                       "GeneratedDataFiles/Shaders.csv", nullptr};
const char* const kFonts[] = {"Ariel_36BI.font", "Ariel_36I.font", nullptr};
// The splash pages, the loading screen's pictures, the cursor sheet, the boot's textures and the
// clouds'.
const char* const kPictures[] = {"splash/Splash_Square.png",
                                 "splash/Splash_Square_01.png",
                                 "splash/Tips_Square.png",
                                 "splash/BlankWrapper_Square.png",
                                 "sprites/Tolvec_TightCrop512.png",
                                 "sprites/Splash_acknowledgements.png",
                                 "sprites/Cursors.png",
                                 "sprites/landscapeDiffuse.png",
                                 "sprites/TerrainDif1.tga",
                                 "sprites/GemDiffuse.tga",
                                 "sprites/TerrainDif2.tga",
                                 "sprites/OceanComposite.tga",
                                 "sprites/BoundaryMask.tga",
                                 "sprites/BoundaryMask_fertility.tga",
                                 "sprites/BoundaryMask_settlement.tga",
                                 "sprites/BoundaryMask_speed.tga",
                                 "sprites/detailBlight.tga",
                                 "sprites/DotsRevealMask.tga",
                                 "sprites/TreeMask.tga",
                                 "sprites/plotTexture.png",
                                 "VFX/Textures/LNS_SimpleBlurPinch.tga",
                                 "sprites/Misc01.tga",
                                 "sprites/GradMap_Rock.tga",
                                 "VFX/Textures/PlaceHolderSwamp.tga",
                                 "sprites/swampMasks.tga",
                                 "sprites/GradMap_Swamp.tga",
                                 "sprites/settlement_plots_boundaries.tga",
                                 "sprites/CloudColourLUT.tga",
                                 "VFX/Textures/CloudMask.tga",
                                 nullptr};

// The HUD's movie: without it the movie player reports an error and an unattended run ends.
const char* const kMovies[] = {"Scaleform/hud.swf", nullptr};

}  // namespace

const FileList RequiredFileLists[] = {
    {"level file", kLevelFiles},
    {"resource table", kResourceTables},
    {"font", kFonts},
    {"picture", kPictures},
    {"HUD movie", kMovies},
    {nullptr, nullptr},
};

const ChunkFiles RequiredChunkFiles[] = {
    {"stream/Homeworld/", {"terrain", "tree", "rock", "gem", nullptr}},
    {nullptr, {nullptr}},
};

}  // namespace datacheck
