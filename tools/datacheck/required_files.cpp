/*
 * Lists the paths a run of the game needs, as constant data with nothing computed. A reader starts
 * at RequiredFileLists, takes the label of a row and follows its pointer to an array in the
 * unnamed namespace, walking that array to its null entry. The font list, the manifest, the sound
 * banks, the layer lists and the chunk files are exported beside that table and must be visited
 * separately. Chunk and bank entries are only parts of a path, which the reader joins to a folder.
 */
#include "required_files.h"

namespace datacheck {

namespace {

// The arrays carry no length, so the closing nullptr is the one mark of their end; a new path goes
// before it.
const char* const kLevelFiles[] = {"Homeworld/hw_terrain.png", "sprites/colours_DNA.png", "stream/Homeworld/p1Start",
                                   "stream/Homeworld/waterSources", nullptr};
// The resource tables, read from their names alone when the boot steps start the resources.
const char* const kResourceTables[] = {"GeneratedDataFiles/Groups.csv",   "GeneratedDataFiles/Models.csv",
                                       "GeneratedDataFiles/Skins.csv",    "GeneratedDataFiles/Skels.csv",
                                       "GeneratedDataFiles/Anims.csv",    "GeneratedDataFiles/Textures.csv",
                                       "GeneratedDataFiles/Shaders.csv", nullptr};
// File names with no folder in front, unlike the tables and pictures around them.
const char* const kFonts[] = {"Ariel_36BI.font", "Ariel_36I.font", nullptr};
// The splash pages, the loading screen's pictures, the cursor sheet, the boot's textures and the
// clouds'.
const char* const kPictures[] = {"splash/Splash_Square.png",
                                 "splash/Splash_Square_01.png",
                                 "splash/Tips_Square.png",
                                 "splash/DesignNotes_Square.png",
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
                                 "sprites/UITex.png",
                                 "VFX/Textures/LNS_SimpleBlurPinch.tga",
                                 "sprites/Misc01.tga",
                                 "sprites/GradMap_Rock.tga",
                                 "VFX/Textures/PlaceHolderSwamp.tga",
                                 "sprites/swampMasks.tga",
                                 "sprites/GradMap_Swamp.tga",
                                 "sprites/settlement_plots_boundaries.tga",
                                 "sprites/CloudColourLUT.tga",
                                 "VFX/Textures/CloudMask.tga",
                                 "sprites/SpotlightTexture.png",
                                 nullptr};

// The HUD's movie: without it the movie player reports an error and an unattended run ends.
const char* const kMovies[] = {"Scaleform/hud.swf", nullptr};
// The store's catalogue, read when the game server does not answer.
const char* const kStoreFiles[] = {"iapstore.json", nullptr};

}  // namespace

// The unnamed namespace hides the arrays above from other sources, so a new list is reached only
// once it has a row here. The last row is null in both fields and ends the walk.
const FileList RequiredFileLists[] = {
    {"level file", kLevelFiles},
    {"resource table", kResourceTables},
    {"font", kFonts},
    {"picture", kPictures},
    {"HUD movie", kMovies},
    {"store catalogue", kStoreFiles},
    {nullptr, nullptr},
};

// A const at namespace scope is local to its source file unless declared extern first; the
// header's declarations make these names visible to the linker, so the include has to stay.
const char FontListFile[] = "fontlist.txt";
const char ManifestFile[] = "manifest.txt";
// Ends in a slash, so a bank's name is appended as it is: "SoundBanks/Windows/Init.bnk".
const char SoundBankFolder[] = "SoundBanks/Windows/";
const char* const SoundBanks[] = {"Init.bnk", "test_soundbank.bnk", nullptr};

// The two sets differ: type001 has seven lists, type002 five, without the big parts and the
// champion.
const char* const FollowerLayerLists[] = {
    "art/characters/follower_group/PNG_layers/female_type001.csv",
    "art/characters/follower_group/PNG_layers/male_type001.csv",
    "art/characters/follower_group/PNG_layers/male_alphareward_type001.csv",
    "art/characters/follower_group/PNG_layers/male_alphareward_parts_type001.csv",
    "art/characters/follower_group/PNG_layers/male_big_type001.csv",
    "art/characters/follower_group/PNG_layers/male_big_parts_type001.csv",
    "art/characters/follower_group/PNG_layers/male_champion_type001.csv",
    "art/characters/follower_group/PNG_layers/female_type002.csv",
    "art/characters/follower_group/PNG_layers/male_type002.csv",
    "art/characters/follower_group/PNG_layers/male_alphareward_type002.csv",
    "art/characters/follower_group/PNG_layers/male_alphareward_parts_type002.csv",
    "art/characters/follower_group/PNG_layers/male_big_type002.csv",
    nullptr};

// Four kinds over 8 x 8 chunks make 256 files for this level. The four names and their null fill
// kinds[5], so a fifth kind needs a larger array in the header.
const ChunkFiles RequiredChunkFiles[] = {
    {"stream/Homeworld/", {"terrain", "tree", "rock", "gem", nullptr}},
    {nullptr, {nullptr}},
};

}  // namespace datacheck
