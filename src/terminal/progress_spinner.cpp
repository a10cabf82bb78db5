/*
 * Keeps an animated status line on a terminal while a command waits. Starting draws the first
 * frame and sets off two detached threads: one turns the frame, the other swaps the message now
 * and then. Both share a State with the spinner, and once they run its mutex guards the changes
 * and the draws. Finishing sets a flag under that mutex and clears the line; the threads are not
 * joined but end when they next wake and see it. The sink is held by plain pointer, so it must
 * stay alive until the spinner has finished.
 */
#include "terminal/progress_spinner.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "system/signal_cleanup.hpp"
#include "terminal/terminal_style.hpp"
#include "text/duration.hpp"

namespace corvane_ai::terminal {

using namespace std::chrono_literals;

// The size is written out, so it must follow the list: too small does not compile, too large
// leaves empty messages for the random pick to find. Some texts hold characters of several UTF-8
// bytes, which is why fit does not count bytes.
const std::array<std::string_view, 155> k_spinner_messages{
    "Activating the code gremlins",
    "Activating the neural network",
    "Adjusting the flux capacitor",
    "Aligning quantum bits",
    "Aligning tabs and spaces for peace",
    "Aligning the stars for perfect code",
    "Analyzing code constellations",
    "Arguing with the linter over style",
    "Asking nicely for a miracle",
    "Assembling the bits and bobs",
    "Assembling the byte brigade",
    "Baking virtual cookies",
    "Balancing binary trees",
    "Befriending the build system",
    "Begging servers to play nice",
    "Bending light to debug faster",
    "Bending space-time for faster tests",
    "Beseeching the gods of naming conventions",
    "Bewitching the whitespace demons",
    "Blaming it on the cache again",
    "Blending logic circuits smoothly",
    "Boosting binary morale",
    "Brewing some fresh code coffee",
    "Bribing the bugs with cookies",
    "Bribing the linter to be lenient",
    "Building castles out of code blocks",
    "Cajoling circuits into compliance",
    "Calculating cosmic constants",
    "Calibrating quantum entanglement",
    "Calming down overexcited packets",
    "Charming the code serpents",
    "Chasing down missing semicolons",
    "Chasing elusive off-by-one errors",
    "Chasing photons in the server room",
    "Cleaning up code crumbs",
    "Cleaning up trailing commas",
    "Coding with a sprinkle of magic dust",
    "Compiling dreams into reality",
    "Compiling with extra love and care",
    "Compromising between tabs and spaces",
    "Connecting to the mainframe of mysteries",
    "Consulting the code oracles",
    "Consulting the documentation oracles",
    "Contemplating variable names deeply",
    "Convincing bytes to behave",
    "Convincing code to self-document",
    "Convincing electrons to stay in line",
    "Cooking up some binary stew",
    "Counting electric sheep in binary",
    "Counting stars in our database galaxy",
    "Cracking open a fresh byte batch",
    "Crafting digital masterpieces",
    "Creating a harmony of functions",
    "Cross-referencing with alternate realities",
    "Debating camelCase vs snake_case internally",
    "Debugging Schrödinger’s cat",
    "Debugging in hyperspace",
    "Debugging that one pesky null pointer exception",
    "Debugging the debug logs",
    "Deciphering ancient comments in code",
    "Decoding cryptic compiler messages",
    "Defeating dangling pointers heroically",
    "Defragmenting digital dimensions",
    "Defusing merge conflicts delicately",
    "Deploying digital ninjas",
    "Disputing with the version control system peacefully",
    "Diving into deep learning pools",
    "Dusting off old protocols",
    "Electrifying the circuits of innovation",
    "Encouraging meaningful commit messages gently",
    "Energizing the algorithmic core",
    "Engaging in a staring contest with servers",
    "Engineering some algorithmic magic",
    "Enlisting ninja coders",
    "Exorcising phantom bugs from production servers",
    "Feeding the data gremlins",
    "Feeding the hamsters in the server farm",
    "Fending off feature creep valiantly",
    "Fighting for consistent indentation standards bravely",
    "Finding creative solutions for edge cases imaginatively ",
    "Fine-tuning frequency modulations",
    "Firing up the digital forge",
    "Fixing flaky tests with determination ",
    "Gathering data from parallel universes",
    "Generating giggles from gigabytes",
    "Gently nudging legacy code into modernity",
    "Giving pointers some direction",
    "Giving variables their daily affirmations",
    "Handling heisenbugs with care",
    "Harmonizing hotfixes and patches",
    "Harmonizing with hardware spirits",
    "Harnessing the power of quantum computing",
    "Herding data sheep",
    "Herding virtual cats",
    "Hunting for hidden memory leaks",
    "Hypnotizing hexadecimal values",
    "Identifying infinite recursion loops quickly",
    "Illuminating dark patterns",
    "Improving on ‘foo’ and ‘bar’ naming schemes",
    "Incanting ancient programming spells",
    "Instructing integers in etiquette",
    "Juggling packets and protocols",
    "Lamenting over lost semicolons",
    "Lassoing runaway loops",
    "Launching into cyberspace exploration mode",
    "Letting variables out for recess",
    "Loading subatomic particles into RAM slots",
    "Making sure Schrödinger’s cat is okay",
    "Mapping out the matrix of code dependencies",
    "Massaging data into place",
    "Mediating between conflicting dependencies",
    "Merging parallel processes",
    "Negotiating indentations diplomatically",
    "Negotiating peace treaties between threads",
    "Negotiating with digital spirits",
    "Nurturing newlines into place gracefully",
    "Optimizing intergalactic bandwidth",
    "Orchestrating a symphony of bytes",
    "Patchworking packets together",
    "Persuading servers with cookies",
    "Perusing lines of ancient assembly language",
    "Playing hide-and-seek with hidden bugs",
    "Polishing bits for extra shine",
    "Polishing virtual mirrors",
    "Reading tea leaves from log files",
    "Rearranging 1s and 0s for fun",
    "Rebooting retro arcade machines",
    "Recalculating pi... just in case",
    "Recalibrating quantum flux capacitors",
    "Refining algorithms to perfection",
    "Reticulating splines (whatever those are)",
    "Rewiring cyberspace cobwebs",
    "Running background checks on background tasks",
    "Sculpting data sculptures",
    "Setting breakpoints on vacation",
    "Singing binary lullabies to servers",
    "Sorting algorithms alphabetically",
    "Spinning up new hamster wheels",
    "Stirring up some byte soup",
    "Summoning code wizards",
    "Synchronizing with cosmic rays",
    "Taking a byte out of debugging",
    "Taming wild algorithms",
    "Teaching bits to flip",
    "Teaching electrons to breakdance",
    "Teaching functions how to be more functional",
    "Tickling the TCP/IP stack",
    "Training unicorns to manage dependencies",
    "Translating binary into whale song",
    "Untangling spaghetti code",
    "Unwinding infinite loops",
    "Warming up the microchips",
    "Whispering sweet nothings to the database",
    "Wrangling rogue packets",
    "Wrangling rogue semicolons into place",
};

namespace {

// Each frame is one character of three bytes, and draw counts it as one column.
constexpr std::array<std::string_view, 10> k_frames{"⠋", "⠙", "⠹", "⠸", "⠼",
                                                    "⠴", "⠦", "⠧", "⠇", "⠏"};
// Ten frames at this pace make one turn a second.
constexpr auto k_tick = 100ms;
constexpr auto k_min_redraw_gap = 50ms;  // at most 20 redraws a second
constexpr auto k_first_rotation = 30s;
constexpr auto k_rotation = 5s;

// `text` cut to at most `columns` characters (counted as code points).
std::string_view fit(std::string_view text, std::size_t columns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx. The two bytes of "ö" are C3 and B6: C3 & C0
    // is C0 and counts, B6 & C0 is 80 and does not.
    bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Cuts where the first character too many begins, so no character is split. For "aöb" and 2
    // columns, the count is 2 on reaching "b", and the three bytes before it are returned. Zero
    // columns give an empty text.
    if (starts_character && count++ == columns) return text.substr(0, i);
  }
  return text;
}

std::size_t random_message_index() {
  // One generator per thread needs no lock, and the random seed makes runs differ.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, k_spinner_messages.size() - 1);
  return pick(generator);
}

// Nothing waits for the thread, so the body must own what it uses; the spinner's bodies each
// capture a shared_ptr to the State. When no thread can be started the process ends at once,
// without running destructors.
template <typename Body>
void spawn_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::_Exit(1);
  }
}

}  // namespace

void draw_status_line(Sink& err, std::string_view line) {
  // The signal's erasing follows a draw under way, and no draw follows it.
  system::Uninterrupted drawing;
  err.erase_line_on_signal(true);
  // One write for both, so that another thread writing to the same sink cannot get between the
  // clearing and the new line.
  err.write(std::string(terminal::k_clear_line) + std::string(line));
}

void clear_status_line(Sink& err) {
  // Cleared before the signal's erasing is switched off: a signal between the two steps erases an
  // empty line, whereas in the other order it would leave the status line behind.
  err.write(terminal::k_clear_line);
  err.erase_line_on_signal(false);
}

// Owned jointly by the spinner and its threads, and freed by whichever lets go last, so a thread
// still asleep after the finish wakes to a valid State.
struct ProgressSpinner::State {
  std::mutex mutex;
  Sink* err = nullptr;  // where to draw; none draws nothing
  bool color = false;
  std::size_t frame = 0;
  std::string message;
  bool finished = false;
  // Lets the first draw pass the redraw gap, and tells the finish whether there is a line to
  // clear.
  bool drawn = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // Has a meaning only once drawn is true.
  std::chrono::steady_clock::time_point last_draw;

  // Called with the mutex held.
  void draw() {
    // A message may still be set after the finish; without this check it would bring the cleared
    // line back.
    if (err == nullptr || finished) return;
    auto now = std::chrono::steady_clock::now();
    // Nothing is lost by skipping: the message and frame are already stored, and a later tick
    // shows them. A message set 20 ms after a draw waits for such a tick.
    if (drawn && now - last_draw < k_min_redraw_gap) return;
    std::string line;
    if (color) line += terminal::k_green;
    line += k_frames[frame];
    if (color) line += terminal::k_reset;
    line += ' ';
    // Two of the messages end in a blank of their own.
    auto elapsed =
        (message.ends_with(' ') ? "" : " ") +
        text::duration_text(std::chrono::duration_cast<std::chrono::seconds>(now - started));
    // A line that wraps could not be redrawn in place: keep the last column
    // free, and cut the message before the time, the time where even a
    // character of the message would not fit beside it.
    if (auto columns = err->columns(); columns > 3) {
      // The three columns are the frame, the blank after it and the free last one. At 80 columns
      // the room is 77, so a time of 4 characters leaves 73 for the message.
      auto room = columns - 3u;
      if (room > elapsed.size()) {
        line += fit(message, room - elapsed.size());
        line += elapsed;
      } else {
        line += fit(message, room);
      }
    } else {
      // Reached when the width is unknown (0) or at most 3, where subtracting 3 would leave no
      // room or wrap around below zero.
      line += message + elapsed;
    }
    draw_status_line(*err, line);
    drawn = true;
    last_draw = now;
  }
};

// The progress setting counts only at the Normal level, so turning it on does not bring the
// spinner back under another level. Whatever is unset falls to the side of showing it.
SpinnerVisibility spinner_visibility(const std::optional<types::GlobalSettings>& settings) {
  if (!settings) return SpinnerVisibility::Shown;
  auto level = settings->output_level.value_or(types::OutputLevel::Normal);
  if (level != types::OutputLevel::Normal) return SpinnerVisibility::Hidden;
  return settings->progress.value_or(true) ? SpinnerVisibility::Shown : SpinnerVisibility::Hidden;
}

ProgressSpinner ProgressSpinner::start(SpinnerVisibility visibility, Sink& err) {
  auto state = std::make_shared<State>();
  state->message = "Generating...";
  // A spinner nobody can see needs no threads; it still takes every call.
  if (visibility == SpinnerVisibility::Hidden || !err.terminal()) {
    // The sink pointer stays null here, so draw returns early, drawn stays false and the finish
    // never follows the pointer.
    return ProgressSpinner(std::move(state));
  }
  state->err = &err;
  state->color = err.color();
  {
    // No other thread exists yet, but draw expects the mutex held. Drawing here puts the line up
    // before start returns.
    std::lock_guard lock(state->mutex);
    state->draw();
  }
  spawn_detached([state] {
    auto next = std::chrono::steady_clock::now();
    while (true) {
      // Ticks follow a fixed timetable, so time spent drawing does not add up: after a draw of 30
      // ms the sleep is about 70 ms.
      next += k_tick;
      std::this_thread::sleep_until(next);
      std::lock_guard lock(state->mutex);
      if (state->finished) return;
      state->frame = (state->frame + 1) % k_frames.size();
      state->draw();
    }
  });
  spawn_detached([state] {
    std::this_thread::sleep_for(k_first_rotation);
    while (true) {
      // Picked before locking, to keep the mutex free while the generator is seeded on first use.
      auto index = random_message_index();
      {
        std::lock_guard lock(state->mutex);
        // After an early finish this thread can sleep on for up to 30 s before it gets here,
        // holding nothing but the State.
        if (state->finished) return;
        state->message = k_spinner_messages[index];
        state->draw();
      }
      // Outside the locked block: sleeping with the mutex held would stop the frames and block the
      // spinner's owner for 5 s.
      std::this_thread::sleep_for(k_rotation);
    }
  });
  return ProgressSpinner(std::move(state));
}

// The new message lasts until the next rotation: one set 32 s after the start gives way at about
// 35 s.
void ProgressSpinner::set_message(std::string message) {
  std::lock_guard lock(m_state->mutex);
  m_state->message = std::move(message);
  m_state->draw();
}

void ProgressSpinner::finish_and_clear() {
  // Waits for a draw under way, and later draws see the flag, so the threads no longer touch the
  // sink once this returns. A second call does nothing.
  std::lock_guard lock(m_state->mutex);
  if (m_state->finished) return;
  m_state->finished = true;
  if (m_state->drawn) clear_status_line(*m_state->err);
}

}  // namespace corvane_ai::terminal
