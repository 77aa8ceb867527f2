// The player's companions: the font list, "~local/" memory files, the touch capabilities and the
// silent sound renderer with its channels.
#include <cstring>

#include "flash_fixture.h"

namespace {

using flashtest::Flash;
using flashtest::World;

TEST_F(Flash, TheFontListMapsEachFontReportsBadLinesAndSkipsOthersButCountsThem) {
  // Loading the list checks that a font file exists, not that it is a font, so any content will
  // do.
  folder_.write("fonts/sans.ttf", "not a real face, but a file");
  std::string longLine = "\"Long" + std::string(5000, 'x') + "\" \"fonts/sans.ttf\"\n";
  folder_.write("fontlist.txt",
                "# \"Commented\" \"fonts/sans.ttf\"\n"
                " \"Indented\" \"fonts/sans.ttf\"\n"
                "\"Two quotes only\"\n"
                "\"Sans\" anything \"fonts/sans.ttf\" ignored\n"
                "\"Missing\" \"fonts/none.ttf\"\n"
                "\n" +
                    longLine + "\"After\" \"fonts/sans.ttf\"\n");
  movie::Ptr<CQxScaleformFontProvider> fonts(new CQxScaleformFontProvider);
  LoadFontList("fontlist.txt", "", fonts.Get());
  EXPECT_EQ(flashtest::errorReports(),
            (std::vector<std::string>{"Couldn't read font names on line 3 of fontlist.txt",
                                      "Couldn't find font file 'fonts/none.ttf' specified on line 5 of fontlist.txt",
                                      "Font list line 7 of fontlist.txt is longer than 1023 characters; it is cut",
                                      "Couldn't read font names on line 7 of fontlist.txt"}));
  const auto& maps = fonts->GetMappings();
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0].fontName, "Sans");
  EXPECT_EQ(maps[0].fileName, "fonts/sans.ttf");
  EXPECT_EQ(maps[1].fontName, "Missing") << "a missing file is still mapped";
  EXPECT_EQ(maps[1].fileName, "fonts/none.ttf");
  EXPECT_EQ(maps[2].fontName, "After") << "the long line's rest is not read as lines of its own";
  // The list gives no hinting values, so these are the ones that every mapping starts with.
  EXPECT_EQ((std::vector<int32_t>{maps[0].rasterHinting, maps[0].maxVectorHintedSize, maps[0].maxRasterHintedSize}),
            (std::vector<int32_t>{1, 24, 24}));
  EXPECT_STREQ(fonts->FileFor("Missing"), "fonts/none.ttf");
  EXPECT_STREQ(fonts->FileFor("Unknown"), "fonts/sans.ttf") << "an unmapped font falls back to the first";
}

TEST_F(Flash, AMissingFontListIsSilentAndAPrefixGoesBeforeEachPath) {
  movie::Ptr<CQxScaleformFontProvider> fonts(new CQxScaleformFontProvider);
  LoadFontList("fontlist.txt", "", fonts.Get());
  // Checks the whole event record and not just the error reports: a list that does not exist
  // leaves no trace at all.
  EXPECT_TRUE(harness::g_events.empty());
  folder_.write("ui/fontlist.txt", "\"Sans\" \"sans.ttf\"\n");
  folder_.write("ui/sans.ttf", "x");
  // The prefix is joined to the paths inside the list, so sans.ttf becomes ui/sans.ttf, but not to
  // the list's own path, which is given in full.
  LoadFontList("ui/fontlist.txt", "ui/", fonts.Get());
  EXPECT_TRUE(flashtest::errorReports().empty());
  ASSERT_EQ(fonts->GetMappings().size(), 1u);
  EXPECT_EQ(fonts->GetMappings()[0].fileName, "ui/sans.ttf");
}

TEST_F(Flash, LocalFilesOpenFromTheRegistryAndOthersFromTheDataFolder) {
  static const char kBytes[] = "local bytes";
  EXPECT_FALSE(CQxScaleformMemory::Add("other/a.txt", kBytes, 5)) << "only ~local/ paths";
  // One less than the array size leaves out the terminating zero, so the file is 11 bytes long.
  ASSERT_TRUE(CQxScaleformMemory::Add("~local/a.txt", kBytes, sizeof kBytes - 1));
  movie::Ptr<CQxScaleformFileOpener> opener(new CQxScaleformFileOpener);
  EXPECT_EQ(opener->OpenFile("~local/b.txt", 0, 0), nullptr);
  EXPECT_EQ(opener->OpenFile("~LOCAL/a.txt", 0, 0), nullptr) << "the prefix is compared case-sensitively";
  // Set before the open, which stamps the entry with the current time.
  World::nowMs = 777;
  movie::Ptr<movie::File> file(opener->OpenFile("~local/a.txt", 0, 0));
  ASSERT_TRUE(file);
  CQxScaleformMemoryEntry* entry = CQxScaleformMemory::Find("~local/a.txt");
  EXPECT_EQ(entry->openCount, 1);
  EXPECT_EQ(entry->lastOpenTime, 777u);
  // Zeroed so that the 11 bytes read into it end in a zero and can be compared as a string.
  uint8_t buffer[32] = {};
  EXPECT_EQ(file->GetLength(), 11);
  EXPECT_EQ(file->Read(buffer, 5), 5);
  // Asks for 32 bytes when 11 - 5 = 6 are left; the read stops at the end and returns what it got.
  EXPECT_EQ(file->Read(buffer + 5, 32), 6);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "local bytes");
  // Close returns false even when it works, so success has to be judged from the open count and
  // IsValid.
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(entry->openCount, 0);
  EXPECT_FALSE(file->IsValid());
  // The count must stay at 0 and not fall to -1, which would hide a later open.
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(entry->openCount, 0) << "a second close gives nothing back";
  EXPECT_EQ(opener->GetFileModifyTime("~local/a.txt"), 0);

  folder_.write("plain.txt", "on disk");
  movie::Ptr<movie::File> plain(opener->OpenFile("plain.txt", 0, 0));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetLength(), 7);

  // An entry without bytes can be registered and opened, but the file it gives is not valid. An
  // unknown name gives null instead, so a caller has to check for both.
  ASSERT_TRUE(CQxScaleformMemory::Add("~local/empty", kBytes, 0));
  movie::Ptr<movie::File> empty(opener->OpenFile("~local/empty", 0, 0));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->IsValid()) << "no bytes: not a valid file";
}

TEST_F(Flash, AMovieLoadsFromALocalMemoryFile) {
  // The movie text is registered by its length without the terminator, and before Init looks for
  // it.
  ASSERT_TRUE(CQxScaleformMemory::Add("~local/hud.swf", flashtest::kTestMovie,
                                      static_cast<int32_t>(std::strlen(flashtest::kTestMovie))));
  CQxScaleformPlayer* p = makePlayer(nullptr);
  EXPECT_EQ(p->Init("~local/hud.swf"), 0);
  // An open count back at 0 proves that the load did not keep the file.
  EXPECT_EQ(CQxScaleformMemory::Find("~local/hud.swf")->openCount, 0) << "the loader closed it";
  delete p;
}

TEST_F(Flash, TouchCapabilitiesFollowTheSystem) {
  movie::Ptr<CQxScaleformMultiTouch> touch(new CQxScaleformMultiTouch);
  EXPECT_EQ(touch->GetMaxTouchPoints(), 1u);
  // The same object answers 5 after it answered 1, so the system is asked on every call and the
  // result is not kept.
  World::multiTouch = 1;
  EXPECT_EQ(touch->GetMaxTouchPoints(), 5u);
  EXPECT_EQ(touch->GetSupportedGesturesMask(), 0u);
  EXPECT_TRUE(touch->SetMultitouchInputMode(movie::MultitouchInputMode::Mixed));
  // The mode set through one object is read back through a static function, so it is shared by all
  // of them.
  EXPECT_EQ(CQxScaleformMultiTouch::CurrentMode(), movie::MultitouchInputMode::Mixed);
}

namespace {
// A sample whose validity the test chooses, which is what PlaySample is tested on.
class Sample : public movie::SoundSample {
 public:
  explicit Sample(bool valid) : valid_(valid) {}
  bool IsValid() const override { return valid_; }

 private:
  bool valid_;
};
}  // namespace

TEST_F(Flash, TheSoundRendererBindsItsVolumeToTheSystemAndASecondTakesOver) {
  // The system counts volume up to 256, so 128 / 256 = 0.5 is what the new renderer takes over.
  World::soundVolume = 128;
  auto* first = new CQxScaleformSound::Renderer;
  EXPECT_FLOAT_EQ(first->GetMasterVolume(), 0.5f);
  EXPECT_EQ(CQxScaleformSound::Renderer::Current(), first);
  EXPECT_TRUE(flashtest::errorReports().empty());
  // A second renderer is reported as an error but is still created, and becomes the current one.
  auto* second = new CQxScaleformSound::Renderer;
  EXPECT_EQ(flashtest::errorReports(), (std::vector<std::string>{"Creating 2nd sound Renderer object"}));
  EXPECT_EQ(CQxScaleformSound::Renderer::Current(), second);

  World::calls.clear();
  // Volumes are clamped to 0 to 1 before scaling: 2.0 gives 256, -1.0 gives 0 and 0.75 gives 192.
  // Mute sends 0 without losing the stored volume, so unmuting sends 192 again.
  second->SetMasterVolume(2.0f);
  second->SetMasterVolume(-1.0f);
  second->SetMasterVolume(0.75f);
  second->Mute(true);
  second->Mute(false);
  EXPECT_EQ(World::calls, (std::vector<std::string>{"SoundSetInt 0 256", "SoundSetInt 0 0", "SoundSetInt 0 192",
                                                    "SoundSetInt 0 0", "SoundSetInt 0 192"}));
  // Starts at 9 so that a 0 afterwards must have been written by the call.
  uint32_t caps = 9;
  EXPECT_TRUE(second->GetDriverCaps(&caps));
  EXPECT_EQ(caps, 0u);
  EXPECT_FALSE(second->GetDriverCaps(nullptr));
  EXPECT_FLOAT_EQ(second->Update(), 0.25f);
  EXPECT_EQ(second->CreateSampleFromFile("a.wav", false), nullptr);
  EXPECT_EQ(flashtest::errorReports().back(), "Loading sound samples from files not yet supported");

  // The older renderer goes first. Its end must not clear the current pointer, which by now names
  // the second.
  first->Release();
  EXPECT_EQ(CQxScaleformSound::Renderer::Current(), second) << "the older one no longer names itself current";
  World::calls.clear();
  second->Release();
  EXPECT_EQ(World::calls, (std::vector<std::string>{"SoundSetInt 0 0"})) << "the last one out silences the system";
  EXPECT_EQ(CQxScaleformSound::Renderer::Current(), nullptr);
}

TEST_F(Flash, ChannelsKeepTheirStateAndStopFreezesIt) {
  movie::Ptr<CQxScaleformSound::Renderer> renderer(new CQxScaleformSound::Renderer);
  movie::Ptr<Sample> invalid(new Sample(false)), valid(new Sample(true));
  EXPECT_EQ(renderer->PlaySample(nullptr, false), nullptr);
  EXPECT_EQ(renderer->PlaySample(invalid.Get(), false), nullptr);
  // Started paused, and a paused channel still counts as playing; the two states are separate.
  movie::Ptr<movie::SoundChannel> channel(renderer->PlaySample(valid.Get(), true));
  ASSERT_TRUE(channel);
  auto* c = static_cast<CQxScaleformSound::Channel*>(channel.Get());
  EXPECT_EQ(c->GetSoundRenderer(), renderer.Get());
  EXPECT_TRUE(c->IsPaused());
  EXPECT_TRUE(c->IsPlaying());
  EXPECT_FLOAT_EQ(c->GetVolume(), 1.0f);
  c->SetVolume(0.3f);
  c->SetPan(-0.5f);
  c->Pause(false);
  // From here on the setters must have no effect. Volume 0.3, pan -0.5 and the unpaused state set
  // before the stop are what the checks expect, not the 0.9, 0.5 and paused tried after it.
  c->Stop();
  c->SetVolume(0.9f);
  c->SetPan(0.5f);
  c->Pause(true);
  EXPECT_FALSE(c->IsPlaying());
  EXPECT_FLOAT_EQ(c->GetVolume(), 0.3f);
  EXPECT_FLOAT_EQ(c->Pan(), -0.5f);
  EXPECT_FALSE(c->IsPaused());
  EXPECT_FLOAT_EQ(c->GetPosition(), 0.0f);
}

}  // namespace
