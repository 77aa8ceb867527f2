// The movie runtime stand-in: the movie text file read or refused, values reaching into clips
// (invoke with results, members, labels, text, arrays), the call log, the reactions that raise
// ExternalInterface calls, and headless running.
#include <cstring>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "flash/movie_file.h"
#include "flash/movie_render.h"

namespace {

using flashtest::Flash;
using flashtest::Received;
using flashtest::World;

std::string refusal(const std::string& text) {
  movie::MovieDesc desc;
  movie::MovieFileError error;
  if (movie::ReadMovieFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &desc, &error)) return "read";
  // A non-fatal check, so the reason is still returned and compared when it fails. Being here, it
  // runs for each refused text in the tables below.
  EXPECT_TRUE(desc.clips.empty()) << "nothing of a refused file is kept";
  return "line " + std::to_string(error.line) + ": " + error.reason;
}

std::string nested(int depth) {
  std::string text = "movie 1\nstage 10 10\n", path = "root";
  for (int i = 0; i < depth; ++i) {
    path += ".c";
    text += "clip " + path + "\n";
  }
  return text;
}

// The reader allocates through the module's runtime, so it runs bound as the rest does.
class MovieFile : public Flash {};

// Each row pairs a text with the exact refusal wanted, line number included, so rewording a
// message in the reader means changing its row here. The row with a zero byte passes an explicit
// length of 12 to std::string, since construction from the bare literal would stop at the zero and
// the byte would never reach the reader.
TEST_F(MovieFile, BadFilesAreRefusedWithTheirLineAndReason) {
  const std::string head = "movie 1\nstage 640 480\n";
  const struct {
    std::string text, wanted;
  } cases[] = {
      {"FWS\x0a\x10\x00\x00\x00", "line 0: a compiled SWF movie (signature \"FWS\"); only movie text files are read"},
      {"CWS\x0a", "line 0: a compiled SWF movie (signature \"CWS\"); only movie text files are read"},
      {"ZWS\x0d", "line 0: a compiled SWF movie (signature \"ZWS\"); only movie text files are read"},
      {"", "line 0: empty: no \"movie 1\" line"},
      {"movie 2\n", "line 1: the first line is not \"movie 1\""},
      {"movie 1\n", "line 0: no \"stage\" line"},
      {head + "clip root.a x=1 y=2 w=3 h=4 colour=\"12", "line 3: a quoted text is not closed"},
      {head + "text root.t text=\"cut", "line 3: a quoted text is not closed"},
      {head + "clip root.a.b", "line 3: no clip \"root.a\" is declared above"},
      {head + "clip root.a\nclip root.a", "line 4: \"root.a\" is declared twice"},
      {head + "clip other.a", "line 3: a path that does not begin with \"root\""},
      {head + "clip root.a colour=red", "line 3: \"colour\" wants six hexadecimal digits (RRGGBB)"},
      {head + "clip root.a alpha=2", "line 3: \"alpha\" wants a number from 0 to 1"},
      {head + "clip root.a size=3", "line 3: unknown setting \"size\" of a clip"},
      {head + "clip root.a\ntext root.a.t\nclip root.a.t.x", "line 5: a text field cannot hold \"root.a.t.x\""},
      {head + "clip root.a b\xc3\xa9=1", "line 3: unknown setting \"b\xc3\xa9\" of a clip"},
      {head + "clip root.a visible", "line 3: \"visible\" is not a setting (key=value)"},
      {head + "clip root.b\xc3\xa9", "line 3: a path component with a character other than letters, digits, '_' and '-'"},
      {head + "member root n", "line 3: a member wants one value (number=, string=, bool=)"},
      {head + "member root n clip=root", "line 3: a member holds a number, a string or a boolean"},
      {head + "member root n number=1e5", "line 3: \"number\" wants a number from -1e+15 to 1e+15"},
      {head + "function root f returns=number", "line 3: \"returns=number\" wants a value="},
      {head + "on hover call=X", "line 3: \"on\" wants advance, invoke or click"},
      {head + "on advance string=x", "line 3: a reaction wants call=<name>"},
      {head + "on advance call=X clip=root.none", "line 3: no clip \"root.none\" is declared above"},
      {head + "stage 1 1", "line 3: a second \"stage\" line"},
      {"movie 1\nstage 0 480\n", "line 2: \"stage\" wants a width and a height from 1 to 16384"},
      {head + "wobble", "line 3: unknown line \"wobble\""},
      {head + "clip root.a\ndo root.a F", "line 4: a \"do\" line wants one effect (text=, show=, hide=, share=, picture= or fit=) and its clip"},
      {head + "clip root.a\ndo root.a F spin=root.a", "line 4: unknown effect \"spin\" (text, show, hide, share, picture or fit)"},
      {head + "clip root.a\ntext root.t\ndo root.a F picture=root.t", "line 5: \"picture=\" wants a clip, and \"root.t\" is a text field"},
      {head + "clip root.a\ndo root.a F show=root.b", "line 4: no clip \"root.b\" is declared above"},
      {head + "clip root.a\ndo root.a F text=root.a", "line 4: \"text=\" wants a text field, and \"root.a\" is a clip"},
      {head + "clip root.a\ndo root.a F show=root.a hide=root.a", "line 4: a \"do\" line wants one effect (text=, show=, hide=, share=, picture= or fit=) and its clip"},
      {head + "clip root.a\ndo root.a F if9=1 show=root.a", "line 4: \"if9\": a condition names an argument from if1 to if8"},
      {head + "clip root.a\ndo root.a F if0=1 show=root.a", "line 4: \"if0\": a condition names an argument from if1 to if8"},
      {head + "clip root.a\ndo root.a F if1=1", "line 4: a \"do\" line wants one effect (text=, show=, hide=, share=, picture= or fit=) and its clip"},
      {head + "clip root.a\ndo root.a F if1 show=root.a", "line 4: a \"do\" line wants one effect (text=, show=, hide=, share=, picture= or fit=) and its clip"},
      {head + "clip root.a\ndo root.a F arg=9 show=root.a", "line 4: \"arg=9\": an effect takes an argument from 1 to 8"},
      {head + "clip root.a\ndo root.a F arg=0 show=root.a", "line 4: \"arg=0\": an effect takes an argument from 1 to 8"},
      {head + "clip root.a\ndo root.a F arg=12 show=root.a", "line 4: \"arg=12\": an effect takes an argument from 1 to 8"},
      {head + "clip root.a\ndo root.a F arg=1 arg=2 show=root.a", "line 4: a \"do\" line takes one \"arg=\""},
      {head + "clip root.a\ndo root.a F show=root.a over=root.a", "line 4: \"over=\" belongs to a \"fit=\" effect"},
      {head + "clip root.a\ndo root.a F fit=root.a over=root.b", "line 4: no clip \"root.b\" is declared above"},
      {head + "clip root.a\ndo root.a F fit=root.a over=root.a over=root.a", "line 4: a \"do\" line takes one \"over=\""},
      {head + "clip root.a\ntext root.t\ndo root.a F fit=root.t over=root.a", "line 5: \"fit=\" wants a clip, and \"root.t\" is a text field"},
      {head + "clip root.a\x01", "line 3: a control character outside quotes"},
      {head + std::string("clip root.a\0", 12), "line 0: holds a zero byte: not a movie text file"},
      {head + "clip root.a labels=" + std::string(1100, 'x'), "line 3: longer than 1024 characters"},
      {nested(40), "line 35: a clip nested deeper than 32"},
      {head + "clip root" + [] {
         // Ten thousand components make a path of 20000 characters, past the length limit and the
         // depth limit at once. The wanted reason is the length, so a line has to be measured
         // before its path is taken apart.
         std::string p;
         for (int i = 0; i < 10000; ++i) p += ".c";
         return p;
       }(),
       "line 3: longer than 1024 characters"},
  };
  // Only the first 80 characters go into the failure message, because some rows run to thousands.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.wanted) << c.text.substr(0, 80);
  // The accepted side of the depth limit: 32 levels are read, while nested(40) above is refused at
  // the 33rd.
  EXPECT_EQ(refusal(nested(32)), "read");
  // An open quote after # is not an unclosed text, and blank lines, lines of spaces and CR LF
  // endings are all passed over.
  EXPECT_EQ(refusal(head + "# \"unclosed in a comment\n  \n\r\nclip root.a\r\n"), "read");
}

TEST_F(MovieFile, CountsAreBounded) {
  std::string clips = "movie 1\nstage 10 10\n";
  for (int i = 0; i < movie::kMovieClipsMax; ++i) clips += "clip root.c" + std::to_string(i) + "\n";
  EXPECT_EQ(refusal(clips), "line 1026: more than 1024 clips and text fields");
  // The list starts with "a" and the loop adds kMovieLabelsMax more, so it is exactly one label
  // over the limit.
  std::string labels = "movie 1\nstage 10 10\nclip root.a labels=a";
  for (int i = 0; i < movie::kMovieLabelsMax; ++i) labels += ",l" + std::to_string(i);
  EXPECT_EQ(refusal(labels), "line 3: more than 64 frame labels");
  // Nine arguments where eight are allowed; the refusal is expected on the reaction's own line.
  std::string args = "movie 1\nstage 10 10\non advance call=X";
  for (int i = 0; i < 9; ++i) args += " number=1";
  EXPECT_EQ(refusal(args), "line 3: more than 8 arguments");
  std::string big(movie::kMovieFileMaxBytes + 1, '#');
  EXPECT_EQ(refusal(big), "line 0: longer than 1048576 bytes");
}

// Reads the fixture's own movie and spot-checks each kind of entry. The tests of the Movie fixture
// rely on the same clips and members, so a change to kTestMovie has to be followed here and there.
TEST_F(MovieFile, AGoodFileIsReadWhole) {
  movie::MovieDesc desc;
  movie::MovieFileError error;
  const char* text = flashtest::kTestMovie;
  ASSERT_TRUE(movie::ReadMovieFile(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &desc, &error))
      << error.line << ": " << error.reason;
  EXPECT_EQ(desc.stageWidth, 640);
  // Root is entry 0 although it is not a declared clip, so four entries mean three declarations.
  // The check is fatal because the lines below index into the list.
  ASSERT_EQ(desc.clips.size(), 4u);
  const movie::FileClip& gems = desc.clips[1];
  EXPECT_EQ(gems.path, "root.mov_Gems");
  // A parent is held as an index into desc.clips, and 0 is the root.
  EXPECT_EQ(gems.parent, 0);
  EXPECT_EQ(gems.colour, 0x3366ccu);
  EXPECT_TRUE(gems.filled);
  EXPECT_FLOAT_EQ(gems.alpha, 0.5f);
  EXPECT_EQ(gems.labels.size(), 2u);
  const movie::FileClip& count = desc.clips[2];
  EXPECT_TRUE(count.isText);
  EXPECT_EQ(count.font, "Test Sans");
  EXPECT_EQ(count.text, "0");
  // The inner quotes belong to the value: a quoted text can hold quotes without being ended by
  // them.
  EXPECT_EQ(desc.members[1].value.text, "Gems \"big\"");
  EXPECT_EQ(desc.functions.size(), 4u);
  ASSERT_EQ(desc.reactions.size(), 3u);
  EXPECT_EQ(desc.reactions[2].arguments.size(), 3u);
}

// A text field's lines at a width, every character 10 pixels wide: "|" marks where a line ends.
// The lists live in the module's runtime, so this runs bound as the rest does.
class TextWrap : public Flash {};

// Ten pixels a character lets each row be worked out by hand. At 100, "Grow the" takes 80 and
// adding " larger" would make 150, so the space before "larger" ends the line; "larger population"
// would be 170, so it breaks again. A line exactly as wide as the limit stays whole: "ab cd" is 50
// and breaks only at 49.
TEST_F(TextWrap, LinesBreakAtTheSpaceBeforeTheWordThatWouldPassTheWidth) {
  const struct {
    const char* text;
    int width;
    const char* lines;
  } cases[] = {
      {"Grow the larger population", 100, "Grow the|larger|population"},
      {"Grow the larger population", 1000, "Grow the larger population"},
      {"ab cd", 50, "ab cd"},                      // exactly the width still fits
      {"ab cd", 49, "ab|cd"},
      {"unbreakable word", 50, "unbreakable|word"},  // too long alone: its own line, cut when drawn
      {"one\ntwo three", 70, "one\ntwo|three"},    // a line break restarts the measure
      {"a  b", 20, "a |b"},                          // of two spaces the one before the word ends the line
      {"", 10, ""},
  };
  for (const auto& c : cases) {
    movie::Vec<uint32_t> chars;
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a huge code
    // when it is widened to 32 bits.
    for (const char* p = c.text; *p; ++p) chars.push_back(static_cast<unsigned char>(*p));
    movie::Vec<uint8_t> breaks;
    // The measure is passed in as a function, so the wrapping rule can be tested without a font.
    // The result is one flag for each character rather than a list of lines.
    movie::WrapAtSpaces(chars, c.width, [](uint32_t) { return 10; }, &breaks);
    std::string lines;
    // A flagged character is replaced by the bar, not followed by it, which shows that the break
    // uses up the space itself. In "a  b" at 20 the first space still fits and stays in the line;
    // the second carries the flag and becomes the bar.
    for (size_t i = 0; i < chars.size(); ++i) lines += breaks[i] ? '|' : static_cast<char>(chars[i]);
    EXPECT_EQ(lines, c.lines) << c.text << " at " << c.width;
  }
}

// Gives each test a player on the default movie, its root as a value, and an empty call log.
// Values point into the movie, so the order in which they and the player are let go matters, and
// TearDown keeps it.
class Movie : public Flash {
 protected:
  // The base comes first because the player is made in the environment it sets up. A failed ASSERT
  // here makes the test framework skip the test body, so the tests may use the movie without
  // checking it again.
  void SetUp() override {
    Flash::SetUp();
    player_ = makePlayer();
    ASSERT_NE(player_->GetMovie(), nullptr);
    root_ = player_->GetMovie()->GetRoot();
    // Drops what making the player has logged, so a test's log starts with its own calls.
    // Received::calls is left alone, and still holds the root's registration.
    player_->GetMovie()->ClearCallLog();
  }
  // Runs in reverse of SetUp: the root value lets go of the movie, then the player that owns the
  // movie is deleted, then the base is torn down. A test that deletes the player itself must set
  // player_ to null, which makes the delete here do nothing.
  void TearDown() override {
    root_ = movie::Value();
    delete player_;
    Flash::TearDown();
  }
  // Writes each logged call as "op target name [args]", with " refused" after one that failed,
  // then empties the log. Each use therefore sees only what came after the previous one, and a
  // bare log() serves to discard. A call without a target leaves two spaces in a row, as in
  // "ExternalInterface  OBJ_HUD".
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (const movie::MovieCall& c : player_->GetMovie()->GetCallLog())
      out.push_back(std::string(c.op.c_str()) + " " + c.target.c_str() + " " + c.name.c_str() + " [" + c.args.c_str() +
                    "]" + (c.ok ? "" : " refused"));
    player_->GetMovie()->ClearCallLog();
    return out;
  }
  // Reads a member that is expected to exist. The read goes through GetMember and is logged like
  // any other call, so tests that compare the log or index into it have to count these reads too.
  movie::Value member(movie::Value& on, const char* name) {
    movie::Value v;
    EXPECT_TRUE(on.GetMember(name, &v)) << name;
    return v;
  }

  // Starts as null so that TearDown's delete is harmless if SetUp stops before a player is made.
  CQxScaleformPlayer* player_ = nullptr;
  movie::Value root_;
};

// The registration is already in Received::calls when the body starts, so the first advance takes
// place while SetUp makes the player. The later Render must not raise it a second time.
TEST_F(Movie, TheFirstAdvanceRegistersTheRootClip) {
  ASSERT_EQ(Received::calls, (std::vector<std::string>{"OBJ_HUD(\"Register\", clip root)"}));
  EXPECT_TRUE(Received::lastSecondArg.IsDisplayObject());
  EXPECT_EQ(Received::lastSecondArg.GetNode(), root_.GetNode()) << "the movie's own root";
  player_->Render(0);
  EXPECT_EQ(Received::calls.size(), 1u) << "only the first advance";
}

// Follows results from call to caller and into the log. A result is logged after "->", an object
// simply as "object", and a call without a result shows its arguments alone.
TEST_F(Movie, InvokeAnswersDeclaredResultsAndIsLoggedDeclaredOrNot) {
  movie::Value gems = member(root_, "mov_Gems");
  movie::Value result;
  const movie::Value args[2] = {movie::Value(3.0), movie::Value("a")};
  EXPECT_TRUE(gems.Invoke("GetCount", &result, args, 2));
  EXPECT_EQ(result.GetNumber(), 42);
  // The same result value still holds 42 from the call before, so finding it undefined shows that
  // Invoke resets it even when the function answers nothing.
  EXPECT_TRUE(gems.Invoke("ANIM_Gems_Enter", &result));
  EXPECT_TRUE(result.IsUndefined()) << "an undeclared function succeeds with no result";
  EXPECT_TRUE(gems.Invoke("FETCH_GlobalCoords", &result));
  EXPECT_EQ(member(result, "x").GetNumber(), 20);
  EXPECT_EQ(member(result, "y").GetNumber(), 10);
  EXPECT_TRUE(gems.Invoke("Where", &result));
  EXPECT_EQ(member(result, "x").GetNumber(), 1.5);
  // The member() reads of x and y are calls too, so they appear between the invokes, with "object"
  // as their target instead of a path.
  EXPECT_EQ(log(), (std::vector<std::string>{"GetMember root mov_Gems [clip root.mov_Gems]",
                                             "Invoke root.mov_Gems GetCount [3, \"a\" -> 42]",
                                             "Invoke root.mov_Gems ANIM_Gems_Enter []",
                                             "Invoke root.mov_Gems FETCH_GlobalCoords [ -> object]",
                                             "GetMember object x [20]", "GetMember object y [10]",
                                             "Invoke root.mov_Gems Where [ -> object]", "GetMember object x [1.5]"}));
  // A default-made value is bound to no movie, so the call fails without needing one.
  movie::Value nothing;
  EXPECT_FALSE(nothing.Invoke("GetCount", &result)) << "an undefined value reaches no clip";
}

// A built-in member keeps its type, so a string for x is refused. A declared one may change type,
// as content goes from the number 3 to a string, and setting an unknown name creates it.
TEST_F(Movie, MembersReadDeclaredBuiltInAndSetValuesAndRefuseMismatches) {
  movie::Value gems = member(root_, "mov_Gems");
  movie::Value v;
  EXPECT_FALSE(gems.GetMember("undeclared", &v));
  EXPECT_TRUE(v.IsUndefined());
  EXPECT_EQ(member(gems, "content").GetNumber(), 3);
  EXPECT_STREQ(member(gems, "title").GetString(), "Gems \"big\"");
  EXPECT_TRUE(member(gems, "open").GetBool());
  EXPECT_TRUE(member(gems, "visible").GetBool());
  EXPECT_EQ(member(gems, "width").GetNumber(), 200);
  EXPECT_STREQ(member(gems, "currentLabel").GetString(), "FRAME_ON");
  // Discards the reads above, so that index 0 below is the first SetMember.
  log();

  EXPECT_TRUE(gems.SetMember("visible", movie::Value(false)));
  EXPECT_TRUE(gems.SetMember("enabled", movie::Value(false)));
  EXPECT_TRUE(gems.SetMember("x", movie::Value(50.0)));
  // Out of range is not a refusal: the set succeeds and the stored value is brought back to 1, as
  // the read below shows.
  EXPECT_TRUE(gems.SetMember("alpha", movie::Value(7.0)));
  EXPECT_TRUE(gems.SetMember("content", movie::Value("new")));
  EXPECT_TRUE(gems.SetMember("fresh", movie::Value(1.0)));
  EXPECT_FALSE(gems.SetMember("x", movie::Value("left")));
  EXPECT_FALSE(gems.SetMember("txt_GemsCount", movie::Value(1.0))) << "a child is not replaced";
  EXPECT_FALSE(gems.SetMember("text", movie::Value("a clip has no text")));
  EXPECT_FALSE(member(gems, "visible").GetBool());
  EXPECT_EQ(member(gems, "x").GetNumber(), 50);
  EXPECT_EQ(member(gems, "alpha").GetNumber(), 1) << "alpha is held to 0..1";
  EXPECT_STREQ(member(gems, "content").GetString(), "new");
  EXPECT_EQ(member(gems, "fresh").GetNumber(), 1);
  // Index 6 is the seventh set, the refused string for x. The sets stand together before the
  // reads, so adding or moving one shifts these indexes.
  const auto calls = log();
  EXPECT_EQ(calls[0], "SetMember root.mov_Gems visible [false]");
  EXPECT_EQ(calls[6], "SetMember root.mov_Gems x [\"left\"] refused");
}

// Goes through labels, then text, then arrays on one gems clip. A refused call must leave the
// state as it was, which is why each refusal is followed by a read.
TEST_F(Movie, LabelsTextAndArrays) {
  movie::Value gems = member(root_, "mov_Gems");
  log();
  EXPECT_TRUE(gems.GotoAndStop("FRAME_OFF"));
  EXPECT_STREQ(member(gems, "currentLabel").GetString(), "FRAME_OFF");
  EXPECT_FALSE(gems.GotoAndPlay("FRAME_MISSING"));
  EXPECT_STREQ(member(gems, "currentLabel").GetString(), "FRAME_OFF") << "a refused label changes nothing";
  movie::Value count = member(gems, "txt_GemsCount");
  EXPECT_TRUE(count.IsDisplayObject());
  EXPECT_TRUE(count.SetText("120"));
  EXPECT_FALSE(gems.SetText("a clip"));
  movie::Value text;
  EXPECT_TRUE(count.GetText(&text));
  EXPECT_STREQ(text.GetString(), "120");
  // Setting the member "text" and calling SetText reach the same text, so each can be read back
  // through either route.
  EXPECT_TRUE(count.SetMember("text", movie::Value("7")));
  EXPECT_STREQ(member(count, "text").GetString(), "7");
  // Index 1 is the currentLabel read between the two label calls, so the refused GotoAndPlay is at
  // 2.
  const auto calls = log();
  EXPECT_EQ(calls[0], "GotoAndStop root.mov_Gems FRAME_OFF []");
  EXPECT_EQ(calls[2], "GotoAndPlay root.mov_Gems FRAME_MISSING [] refused");

  movie::Value array = player_->GetMovie()->CreateArray();
  EXPECT_TRUE(array.IsArray());
  EXPECT_TRUE(array.PushBack(movie::Value(1.0)));
  EXPECT_TRUE(array.PushBack(gems));
  // Two elements have been pushed, at 0 and 1. Setting index 3 grows the array to four and leaves
  // index 2 undefined, which can be read, whereas index 4 lies past the end and is refused.
  EXPECT_TRUE(array.SetElement(3, movie::Value("three")));
  EXPECT_EQ(array.GetArraySize(), 4u);
  movie::Value e;
  EXPECT_TRUE(array.GetElement(1, &e));
  EXPECT_EQ(e.GetNode(), gems.GetNode());
  EXPECT_TRUE(array.GetElement(2, &e));
  EXPECT_TRUE(e.IsUndefined());
  EXPECT_FALSE(array.GetElement(4, &e));
  EXPECT_TRUE(array.SetArraySize(1));
  // The size is refused instead of being allocated, and the length read next shows that the array
  // kept its one element.
  EXPECT_FALSE(array.SetArraySize(1u << 30)) << "no array of a billion elements";
  EXPECT_EQ(member(array, "length").GetNumber(), 1);
  // The caller may pass null when it wants no result. The log writes an array as its length only,
  // not its contents.
  EXPECT_TRUE(gems.Invoke("Show", nullptr, &array, 1));
  EXPECT_EQ(log().back(), "Invoke root.mov_Gems Show [array(1)]");
}

// Asks for more than three times the limit, so the log has to drop old calls repeatedly. The lower
// bound of half the limit allows them to be dropped in batches while making sure that a good
// stretch of recent calls is kept.
TEST_F(Movie, TheCallLogKeepsItsLatestCallsAndStaysBoundedInALongRun) {
  // A long game asks the movie far more than any test reads between clears.
  movie::Value v;
  const size_t asked = 3 * movie::Movie::kCallLogMax + 5;
  // Only the last read asks for "alpha", so its name tells the newest entry apart from the
  // thousands before it.
  for (size_t i = 0; i < asked; ++i) root_.GetMember(i + 1 == asked ? "alpha" : "visible", &v);
  const auto& calls = player_->GetMovie()->GetCallLog();
  EXPECT_LE(calls.size(), movie::Movie::kCallLogMax);
  EXPECT_GE(calls.size(), movie::Movie::kCallLogMax / 2);
  ASSERT_FALSE(calls.empty());
  EXPECT_STREQ(calls.back().name.c_str(), "alpha") << "the latest call is kept";
  EXPECT_STREQ(calls.front().name.c_str(), "visible");
}

TEST_F(Movie, AnInvokeReactionRaisesItsCallAtTheNextAdvance) {
  // Removes the registration left by SetUp, so that what is received from here on comes from the
  // reaction.
  Received::calls.clear();
  EXPECT_TRUE(root_.Invoke("StartLoadStep"));
  EXPECT_TRUE(Received::calls.empty()) << "not inside the invoke";
  // Moves the fixture's clock on by one frame, then lets Render advance the movie, which is when
  // the waiting reaction is raised.
  World::nowMs += 16;
  player_->Render(0);
  EXPECT_EQ(Received::calls, (std::vector<std::string>{"OBJ_HUD(\"Load_Complete\")"}));
  player_->Render(0);
  EXPECT_EQ(Received::calls.size(), 1u) << "once per invoke";
  EXPECT_EQ(log().back(), "ExternalInterface  OBJ_HUD [\"Load_Complete\"]");
}

// A movie without script shows what a call means through its "do" lines: figures into text fields,
// states as clips shown or hidden, a share as a bar's width; at once, for declared functions and
// undeclared ones alike, and only on the clip the line names.
TEST_F(Flash, DoLinesChangeTheMovieWhenTheirFunctionIsInvoked) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.bar x=0 y=0 w=400 h=40
function root.bar Set_LeftScore
clip root.bar.balance x=0 y=0 w=200 h=10 colour=3a5aa8
text root.bar.left x=0 y=10 w=80 h=20 text="0"
clip root.other x=0 y=100 w=10 h=10
clip root.won x=0 y=200 w=100 h=20 visible=false
do root.bar Set_LeftScore text=root.bar.left
do root.bar Set_Share share=root.bar.balance
do root.bar Win show=root.won
do root.bar Open hide=root.won
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), bar, left, balance, won, other, v;
  ASSERT_TRUE(root.GetMember("bar", &bar) && bar.GetMember("left", &left) && bar.GetMember("balance", &balance) &&
              root.GetMember("won", &won) && root.GetMember("other", &other));
  // These helpers read the state back through the same values the game would use. All three write
  // into the shared v, so a string has to be copied out before the next read.
  auto text = [&] {
    EXPECT_TRUE(left.GetText(&v));
    return std::string(v.GetString());
  };
  auto width = [&] {
    EXPECT_TRUE(balance.GetMember("width", &v));
    return v.GetNumber();
  };
  auto shown = [&] {
    EXPECT_TRUE(won.GetMember("visible", &v));
    return v.GetBool();
  };
  // A share is taken of the declared width, not the current one: 0.75 of 200 gives 150, and the
  // next step, held to 1, gives 200 again and not 150. Text is the argument as it would be
  // written, so 30.0 becomes "30" and 2.5 stays "2.5".
  const struct {
    const char* function;
    movie::Value argument;
    std::string text;
    double width;
    bool won;
  } steps[] = {
      {"Set_LeftScore", movie::Value(30.0), "30", 200, false},
      {"Set_LeftScore", movie::Value(2.5), "2.5", 200, false},
      {"Set_LeftScore", movie::Value("many"), "many", 200, false},
      {"Set_Share", movie::Value(0.75), "many", 150, false},
      {"Set_Share", movie::Value(3.0), "many", 200, false},    // held to the whole bar
      {"Set_Share", movie::Value(-1.0), "many", 0, false},     // and to none
      {"Set_Share", movie::Value(0.0 / 0.0), "many", 0, false},  // 0 / 0 shows no share
      {"Win", movie::Value(), "many", 0, true},
      {"Open", movie::Value(), "many", 0, false},
  };
  for (const auto& step : steps) {
    // An undefined argument in the table means the call carries none, so the count passed is 0.
    EXPECT_TRUE(bar.Invoke(step.function, nullptr, &step.argument, step.argument.IsUndefined() ? 0 : 1));
    EXPECT_EQ(text(), step.text) << step.function;
    EXPECT_DOUBLE_EQ(width(), step.width) << step.function;
    EXPECT_EQ(shown(), step.won) << step.function;
  }
  // No do line names root.other, yet the invoke succeeds, as for any undeclared function. The last
  // step hid root.won, so it would show if Win had run.
  EXPECT_TRUE(other.Invoke("Win"));
  EXPECT_FALSE(shown()) << "only the clip the line names";
  EXPECT_TRUE(bar.Invoke("Set_LeftScore"));
  EXPECT_EQ(text(), "") << "no argument, no text";
  // This test uses the plain Flash fixture, so it has to do what Movie's TearDown does: let go of
  // all values before deleting the player. Assigning an empty value down the chain clears them
  // together.
  root = bar = left = balance = won = other = v = movie::Value();
  delete player;
}

// A fit scales a clip, its children and their texts with it, to the largest size that fits another
// clip's rectangle, in the middle of it, whatever the parents; a fit without a rectangle puts it back.
TEST_F(Flash, AFitLineScalesAClipOverAnotherClipsRectangleAndBack) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.holder x=100 y=50 w=10 h=10
clip root.holder.card x=20 y=10 w=40 h=60 colour=e8dcb8
text root.holder.card.title x=4 y=6 w=32 h=10 size=10 text="Title"
clip root.anchor x=300 y=240 w=1 h=1
clip root.anchor.rect x=-60 y=-100 w=160 h=200
do root.holder Grow fit=root.holder.card over=root.anchor.rect
do root.holder Shrink fit=root.holder.card
on click root.holder.card call=OBJ_Card string=Click
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), holder;
  ASSERT_TRUE(root.GetMember("holder", &holder));
  const auto& desc = m->GetDefinition()->GetDesc();
  // FindClip takes the path with its length, and 16 is the length of "root.holder.card"; a changed
  // path needs a changed number.
  const int card = desc.FindClip("root.holder.card", 16);
  struct Drawn {
    float x, y, w, h, size;
  };
  // Renders a new frame and picks one item from what was captured: with null the first item that
  // is not text, otherwise the item with that text. Only the card has a colour, so null finds the
  // card. The -1 values mark an item that was not drawn, which makes the comparisons below fail
  // visibly.
  auto drawn = [&](const char* text) {
    World::nowMs += 33;
    player->Render(0);
    for (const movie::CapturedItem& item : m->GetDisplayHandle()->GetCapture().items)
      if (item.isText == (text != nullptr) && (!text || item.text == text)) return Drawn{item.x, item.y, item.w, item.h, item.size};
    return Drawn{-1, -1, -1, -1, -1};
  };
  EXPECT_TRUE(holder.Invoke("Grow"));
  // 160 x 200 over a 40 x 60 card: the height binds at 3.33, the width left over is shared.
  const float s = 200.0f / 60.0f;
  const Drawn face = drawn(nullptr), title = drawn("Title");
  EXPECT_FLOAT_EQ(face.w, 40 * s);
  EXPECT_FLOAT_EQ(face.h, 200);
  // The card grows to 40 * 3.33 = 133.3 wide, leaving 26.7 of the 160. Half of that goes on each
  // side, so the left edge is at about 253.3. The height is filled exactly, which leaves the top
  // at 140.
  EXPECT_FLOAT_EQ(face.x, 240 + (160 - 40 * s) / 2);
  EXPECT_FLOAT_EQ(face.y, 140);
  // The title's offset inside the card and its font size grow by the same factor as the card, so
  // it keeps its place on the face.
  EXPECT_FLOAT_EQ(title.x, face.x + 4 * s);
  EXPECT_FLOAT_EQ(title.y, face.y + 6 * s);
  EXPECT_FLOAT_EQ(title.size, 10 * s);
  EXPECT_FLOAT_EQ(m->PlaceOf(card).scale, s);
  // This point, just inside the grown card's lower right corner, is far outside the declared
  // rectangle of 120 to 160 by 60 to 120. It is hit only if clicks follow the scaled place.
  EXPECT_EQ(m->HitClip(face.x + face.w - 1, face.y + face.h - 1), card) << "clicked over its grown rectangle";
  EXPECT_TRUE(holder.Invoke("Shrink"));
  const Drawn back = drawn(nullptr);
  // Back to the declared place: the holder's 100, 50 plus the card's own 20, 10.
  EXPECT_FLOAT_EQ(back.x, 120);
  EXPECT_FLOAT_EQ(back.y, 60);
  EXPECT_FLOAT_EQ(back.w, 40);
  EXPECT_FLOAT_EQ(back.h, 60);
  // The same point as before now finds no clip, which is answered with -1.
  EXPECT_EQ(m->HitClip(face.x + face.w - 1, face.y + face.h - 1), -1);
  root = holder = movie::Value();
  delete player;
}

// One call carrying two values (a count and its share of a bar) shows each in its own child: the
// line's arg= names the argument it takes; a call short of that argument counts as one without.
TEST_F(Flash, ADoLineTakesTheArgumentItsArgNames) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.bar x=0 y=0 w=400 h=40
clip root.bar.fill x=0 y=0 w=200 h=10 colour=3a5aa8
text root.bar.count x=0 y=10 w=80 h=20 text="0"
text root.bar.second x=0 y=20 w=80 h=20 text="0"
do root.bar Set_Count text=root.bar.count
do root.bar Set_Count arg=2 share=root.bar.fill
do root.bar Set_Count text=root.bar.second arg=2
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), bar, fill, count, second, v;
  ASSERT_TRUE(root.GetMember("bar", &bar) && bar.GetMember("fill", &fill) && bar.GetMember("count", &count) &&
              bar.GetMember("second", &second));
  const movie::Value both[] = {movie::Value(37.0), movie::Value(0.25)};
  EXPECT_TRUE(bar.Invoke("Set_Count", nullptr, both, 2));
  ASSERT_TRUE(count.GetText(&v));
  EXPECT_EQ(std::string(v.GetString()), "37");
  ASSERT_TRUE(second.GetText(&v));
  EXPECT_EQ(std::string(v.GetString()), "0.25");
  ASSERT_TRUE(fill.GetMember("width", &v));
  EXPECT_DOUBLE_EQ(v.GetNumber(), 50);
  // The same array with a count of 1: the second value is still in memory, but the count decides
  // what the call carries.
  EXPECT_TRUE(bar.Invoke("Set_Count", nullptr, both, 1));
  ASSERT_TRUE(count.GetText(&v));
  EXPECT_EQ(std::string(v.GetString()), "37");
  ASSERT_TRUE(second.GetText(&v));
  EXPECT_EQ(std::string(v.GetString()), "") << "no second argument, no text";
  ASSERT_TRUE(fill.GetMember("width", &v));
  EXPECT_DOUBLE_EQ(v.GetNumber(), 0) << "no second argument, no share";
  root = bar = fill = count = second = v = movie::Value();
  delete player;
}

// A frame says which children it shows: do lines keyed by a frame label run when the game sends the
// clip to that label, and a label the clip lacks is refused and changes nothing.
TEST_F(Flash, DoLinesKeyedByAFrameLabelRunWhenTheClipGoesToIt) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.page x=0 y=0 w=400 h=400 labels=FRAME_PREFACE,FRAME_CARDS
clip root.page.blurb x=0 y=0 w=100 h=20
clip root.page.slot x=0 y=40 w=100 h=100
do root.page FRAME_PREFACE show=root.page.blurb
do root.page FRAME_PREFACE hide=root.page.slot
do root.page FRAME_CARDS show=root.page.slot
do root.page FRAME_CARDS hide=root.page.blurb
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), page, blurb, slot, v;
  ASSERT_TRUE(root.GetMember("page", &page) && page.GetMember("blurb", &blurb) && page.GetMember("slot", &slot));
  auto shown = [&](movie::Value& clip) {
    EXPECT_TRUE(clip.GetMember("visible", &v));
    return v.GetBool();
  };
  const struct {
    const char* label;
    bool known, blurb, slot;
  } steps[] = {
      {"FRAME_PREFACE", true, true, false},
      {"FRAME_CARDS", true, false, true},
      {"FRAME_ELSEWHERE", false, false, true},  // refused: the page stays as it was
      {"FRAME_PREFACE", true, true, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(page.GotoAndStop(step.label), step.known) << step.label;
    EXPECT_EQ(shown(blurb), step.blurb) << step.label;
    EXPECT_EQ(shown(slot), step.slot) << step.label;
  }
  // The last step left the slot hidden, so seeing it afterwards is the work of GotoAndPlay.
  EXPECT_TRUE(page.GotoAndPlay("FRAME_CARDS"));
  EXPECT_TRUE(shown(slot)) << "a played frame shows its children too";
  root = page = blurb = slot = v = movie::Value();
  delete player;
}

// One function that carries a state shows each state its own way: a do line with conditions runs
// only for a call whose arguments show as its values, all of them; a call without the argument,
// or a frame of the same name, runs none of them.
TEST_F(Flash, DoLinesWithConditionsRunOnlyForTheArgumentsTheyName) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.slot x=0 y=0 w=200 h=200 labels=SETUP_Slot
clip root.slot.card x=0 y=0 w=100 h=150
clip root.slot.unknown x=0 y=0 w=100 h=150 visible=false
clip root.slot.buy x=0 y=160 w=100 h=20 visible=false
do root.slot SETUP_Slot if1=0 hide=root.slot.card
do root.slot SETUP_Slot if1=1 show=root.slot.card
do root.slot SETUP_Slot if1=1 show=root.slot.unknown
do root.slot SETUP_Slot if1=2 show=root.slot.card
do root.slot SETUP_Slot hide=root.slot.unknown if1=2
do root.slot SETUP_Slot if1=2 if2=3 show=root.slot.buy
do root.slot SETUP_Slot if2=0 hide=root.slot.buy
do root.slot SETUP_Slot if1=won show=root.slot.buy
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), slot, card, unknown, buy, v;
  ASSERT_TRUE(root.GetMember("slot", &slot) && slot.GetMember("card", &card) && slot.GetMember("unknown", &unknown) &&
              slot.GetMember("buy", &buy));
  auto shown = [&](movie::Value& clip) {
    EXPECT_TRUE(clip.GetMember("visible", &v));
    return v.GetBool();
  };
  // Traced for 2 and 3: if1=2 shows the card and hides unknown, and if1=2 with if2=3 shows buy,
  // while if2=0 does not hold. For 0.5 and 0 only if2=0 holds, so buy is hidden and the card stays
  // as the row before left it.
  const struct {
    const char* what;
    std::vector<movie::Value> args;
    bool card, unknown, buy;
  } steps[] = {
      {"empty", {movie::Value(0.0), movie::Value(0.0)}, false, false, false},
      {"not yet won", {movie::Value(1.0), movie::Value(0.0)}, true, true, false},
      {"won, no offer", {movie::Value(2.0), movie::Value(0.0)}, true, false, false},
      {"won, an offer the player can pay", {movie::Value(2.0), movie::Value(3.0)}, true, false, true},
      {"no arguments: nothing changes", {}, true, false, true},
      {"a fraction is not the whole number", {movie::Value(0.5), movie::Value(0.0)}, true, false, false},
      {"a string shows as itself", {movie::Value("0")}, false, false, false},
      {"a text value", {movie::Value("won")}, false, false, true},
      {"a boolean shows as true", {movie::Value(true), movie::Value(0.0)}, false, false, false},
  };
  for (const auto& step : steps) {
    // An empty list passes a count of 0, in which case data() may be null.
    EXPECT_TRUE(slot.Invoke("SETUP_Slot", nullptr, step.args.data(), static_cast<uint32_t>(step.args.size())));
    EXPECT_EQ(shown(card), step.card) << step.what;
    EXPECT_EQ(shown(unknown), step.unknown) << step.what;
    EXPECT_EQ(shown(buy), step.buy) << step.what;
  }
  // Puts the card and buy on show, so there is a known state to compare with after the frame
  // change. The clip really has a label of this name, so the GotoAndStop below is accepted.
  const movie::Value paid[] = {movie::Value(2.0), movie::Value(3.0)};
  EXPECT_TRUE(slot.Invoke("SETUP_Slot", nullptr, paid, 2));
  EXPECT_TRUE(slot.GotoAndStop("SETUP_Slot"));
  EXPECT_TRUE(shown(card)) << "a frame of the same name carries no arguments, so no condition holds";
  EXPECT_TRUE(shown(buy)) << "a frame of the same name carries no arguments, so no condition holds";
  root = slot = card = unknown = buy = v = movie::Value();
  delete player;
}

// A picture name comes from game data: only a plain relative path is taken, ".png" added when
// it names no extension.
class PictureNames : public Flash {};
// Each component between slashes must be non-empty, not "." or "..", and free of characters such
// as a backslash, a space or a colon. The extension is looked for in the last component only: the
// dot in "icons.v2" is not one, and "bolt.tga" keeps its own.
TEST_F(PictureNames, APlainRelativePathIsTakenAndAnyOtherRefused) {
  const struct {
    const char* name;
    const char* file;  // null: refused
  } cases[] = {
      {"cards/firsthouse", "cards/firsthouse.png"},
      {"cards/first-house_2", "cards/first-house_2.png"},
      {"icons.v2/bolt.tga", "icons.v2/bolt.tga"},
      {"flat", "flat.png"},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"cards/../../secret", nullptr},
      {"cards/./a", nullptr},
      {"cards//a", nullptr},
      {"cards/", nullptr},
      {"cards\\a", nullptr},
      {"cards/a b", nullptr},
      {"C:evil", nullptr},
  };
  for (const auto& c : cases) {
    // Starts with text in it, so a refusal has to empty the output as well as return false; a
    // caller that ignored the result would find no path there.
    movie::String file = "left over";
    EXPECT_EQ(movie::PictureFile(c.name, &file), c.file != nullptr) << c.name;
    EXPECT_EQ(std::string(file.c_str()), c.file ? c.file : "") << c.name;
  }
  movie::String file;
  // The limit counts the name as given. A name of exactly kPictureNameMax characters is taken
  // although ".png" still has to be added to it.
  EXPECT_TRUE(movie::PictureFile(std::string(movie::kPictureNameMax, 'a').c_str(), &file));
  EXPECT_FALSE(movie::PictureFile(std::string(movie::kPictureNameMax + 1, 'a').c_str(), &file));
}

// A "picture=" line gives the clip the picture its function is called with: the capture carries
// it (a clip without a colour of its own too, so that it can be drawn), an empty name takes it
// away, and a refused name leaves the clip with none rather than a path outside the data.
TEST_F(Flash, APictureLineGivesTheClipThePictureItsFunctionNames) {
  CQxScaleformPlayer* player = makePlayer(R"(movie 1
stage 640 480
clip root.card x=0 y=0 w=120 h=168 colour=e8dcb8
clip root.card.image x=8 y=20 w=104 h=64 colour=8a9a6a
clip root.card.frame x=8 y=90 w=20 h=20
do root.card.image SET_ImageDataString picture=root.card.image
do root.card SET_Frame picture=root.card.frame
)");
  movie::Movie* m = player->GetMovie();
  ASSERT_NE(m, nullptr);
  movie::Value root = m->GetRoot(), card, image;
  ASSERT_TRUE(root.GetMember("card", &card) && card.GetMember("image", &image));
  // The capture's pictures, item by item (clips without a colour or picture are not in it).
  auto pictures = [&] {
    World::nowMs += 33;
    player->Render(0);
    std::vector<std::string> out;
    for (const movie::CapturedItem& item : m->GetDisplayHandle()->GetCapture().items)
      out.push_back(std::string(item.picture.c_str()) + (item.filled ? "" : " (unfilled)"));
    return out;
  };
  using List = std::vector<std::string>;
  EXPECT_EQ(pictures(), (List{"", ""}));
  // "cards/tree" is set just before the refused name, so the empty result shows that a refusal
  // removes the earlier picture rather than keeping it. The invoke itself still succeeds in every
  // row; only the picture is refused.
  const struct {
    movie::Value name;
    List wanted;
  } steps[] = {
      {movie::Value("cards/firsthouse"), {"", "cards/firsthouse.png"}},
      {movie::Value(""), {"", ""}},
      {movie::Value("cards/tree"), {"", "cards/tree.png"}},
      {movie::Value("../outside"), {"", ""}},
      {movie::Value(3.0), {"", ""}},  // not a name
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(image.Invoke("SET_ImageDataString", nullptr, &step.name, 1));
    EXPECT_EQ(pictures(), step.wanted) << step.name.Describe().c_str();
  }
  // Here the function belongs to the card and the picture goes to its child, so a picture line may
  // name a clip other than the one that is invoked.
  const movie::Value frame("frames/gold");
  EXPECT_TRUE(card.Invoke("SET_Frame", nullptr, &frame, 1));
  EXPECT_EQ(pictures(), (List{"", "", "frames/gold.png (unfilled)"}));
  root = card = image = movie::Value();
  delete player;
}

// A click needs the press and the release inside the same visible clip. The call is received as
// soon as the release is handled, with no Render in between, unlike the invoke reaction above,
// which waits for the next advance.
TEST_F(Movie, AClickInsideAClipRaisesItsCall) {
  Received::calls.clear();
  // The second field of an event is 1 for a press and 0 for a release. The callbacks are static,
  // so the player is handed to them as their last argument.
  auto click = [this](int x, int y) {
    zyrPointerButtonEvent press{0, 1, x, y}, release{0, 0, x, y};
    CQxScaleformPlayer::PointerButtonCallback(&press, player_);
    CQxScaleformPlayer::PointerButtonCallback(&release, player_);
  };
  click(290, 300);
  EXPECT_TRUE(Received::calls.empty()) << "outside the button";
  click(350, 320);
  EXPECT_EQ(Received::calls, (std::vector<std::string>{"OBJ_Store(\"OK_TL\", 2, false)"}));
  // The press lands where the click above worked, and the release at 10, 10 is away from the
  // button, so no further call may come.
  zyrPointerButtonEvent press{0, 1, 350, 320}, release{0, 0, 10, 10};
  CQxScaleformPlayer::PointerButtonCallback(&press, player_);
  CQxScaleformPlayer::PointerButtonCallback(&release, player_);
  EXPECT_EQ(Received::calls.size(), 1u) << "released outside";
  movie::Value button = member(root_, "btn_Buy");
  button.SetMember("visible", movie::Value(false));
  click(350, 320);
  EXPECT_EQ(Received::calls.size(), 1u) << "a hidden clip takes no click";
}

// Values may be held longer than the player that owns their movie. Afterwards each access has to
// fail quietly instead of reaching freed clips, while the value still knows what kind of thing it
// was.
TEST_F(Movie, ValuesOutliveTheirMovieSafely) {
  movie::Value gems = member(root_, "mov_Gems");
  movie::Value object = player_->GetMovie()->CreateObject();
  object.SetMember("self", object);  // a cycle the movie must break
  delete player_;
  // Keeps TearDown from deleting the player a second time.
  player_ = nullptr;
  movie::Value v;
  EXPECT_FALSE(gems.GetMember("content", &v));
  EXPECT_FALSE(gems.Invoke("GetCount", &v));
  EXPECT_FALSE(root_.SetMember("visible", movie::Value(false)));
  EXPECT_TRUE(gems.IsDisplayObject());
}

// Without a drawing HAL the movie still advances, begins frames and records what it would draw;
// only the quads are left out. The other tests depend on this when they look at the capture
// instead of at pixels.
TEST_F(Movie, HeadlessTheMovieRunsAndNothingIsDrawn) {
  ASSERT_TRUE(player_->GetHAL()->IsInitialized());
  EXPECT_FALSE(player_->GetHAL()->CanDraw());
  for (int i = 0; i < 3; ++i) {
    World::nowMs += 33;
    player_->Render(0);
  }
  EXPECT_EQ(player_->GetRenderer()->FramesBegun(), 3u);
  EXPECT_EQ(player_->GetHAL()->QuadsDrawn(), 0u);
  const movie::Capture& capture = player_->GetMovie()->GetDisplayHandle()->GetCapture();
  // The gems panel and the button, plus the text field: what a drawing HAL would draw.
  ASSERT_EQ(capture.items.size(), 3u);
  // Captured positions are on the stage, not within the parent: the gems panel is at 20, as
  // FETCH_GlobalCoords answers, and the text field's own offset is added to that.
  EXPECT_FLOAT_EQ(capture.items[1].x, 30);
  EXPECT_TRUE(capture.items[1].isText);
  EXPECT_FLOAT_EQ(capture.items[1].alpha, 0.5f) << "a child takes its parent's alpha";
}

}  // namespace
