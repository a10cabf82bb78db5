#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/sink.hpp"
#include "types/settings.hpp"

namespace corvane_ai::terminal {

enum class SpinnerVisibility { Shown, Hidden };

// Hidden when the global settings say quiet, verbose or --no-progress.
SpinnerVisibility spinner_visibility(const std::optional<types::GlobalSettings>& settings);

// Draws `line` over the line the cursor is on, on the terminal `err`; a
// signal ending the run now or later erases it, after a draw under way.
void draw_status_line(Sink& err, std::string_view line);
// Erases the line drawn, which a signal then leaves alone.
void clear_status_line(Sink& err);

// Rotated through after the first half minute of a long wait.
extern const std::array<std::string_view, 155> k_spinner_messages;

// A one-line animated indicator on standard error, drawn only when it is shown
// and standard error is a terminal: the frame, the message and the time since
// the start ("Generating... 12s"). Copies share one spinner.
class ProgressSpinner {
 public:
  // Starts animating on `err` with the message "Generating...". `err` must
  // outlive the spinner's threads, which may outlive the spinner.
  static ProgressSpinner start(SpinnerVisibility visibility, Sink& err);

  void set_message(std::string message);
  // Stops the animation and erases the line.
  void finish_and_clear();

 private:
  struct State;
  explicit ProgressSpinner(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  std::shared_ptr<State> m_state;
};

// A spinner that is finished and cleared however the scope ends, so that an
// error report is never drawn over by an animation still turning.
class SpinnerScope {
 public:
  SpinnerScope(SpinnerVisibility visibility, Sink& err)
      : m_spinner(ProgressSpinner::start(visibility, err)) {}
  ~SpinnerScope() { m_spinner.finish_and_clear(); }
  SpinnerScope(const SpinnerScope&) = delete;
  SpinnerScope& operator=(const SpinnerScope&) = delete;

 private:
  ProgressSpinner m_spinner;
};

}  // namespace corvane_ai::terminal
