/*
 * Test double for Ui that the program under test sees while the object lives: the constructor
 * installs it with setUi and the destructor removes it. Each prompt is recorded first and then
 * answered from the front of its queue. If a password, password change or secret prompt finds its
 * queue empty, it adds a test failure and returns nullopt. The destructor also fails the test for
 * queued answers that were never asked for. Message boxes never fail; they fall back to the
 * caller's default. processEvents counts pumps so a test can cancel a wait after a set number of
 * them.
 */
#include "ScriptedUi.h"

#include <gtest/gtest.h>

ScriptedUi::ScriptedUi() { setUi(this); }
ScriptedUi::~ScriptedUi() {
  // Only the password, password change and secret queues are checked; unused message answers are
  // allowed.
  setUi(nullptr);
  EXPECT_TRUE(passwords.empty()) << "scripted passwords left unasked";
  EXPECT_TRUE(newPasswords.empty()) << "scripted password changes left unasked";
  EXPECT_TRUE(secrets.empty()) << "scripted secrets left unasked";
}

void ScriptedUi::processEvents() {
  ++pumps;
  // From the threshold on, every pump cancels again. With cancelAfterPumps 3, pumps 3, 4 and later
  // each call cancelWait; 0 cancels on the first pump.
  if (cancelAfterPumps >= 0 && pumps >= cancelAfterPumps) cancelWait();
}

MessageAnswer ScriptedUi::message(MessageIcon icon, const std::string& title, const std::string& text,
                                  MessageButtons, MessageAnswer defaultAnswer) {
  messages.push_back({icon, title, text});
  // The buttons argument is ignored; an empty answers queue returns defaultAnswer.
  if (answers.empty()) return defaultAnswer;
  const auto a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::askPassword(const std::string& caption, const std::string& prompt) {
  // The prompt is recorded before the queue is checked, so an unexpected prompt also appears in
  // passwordPrompts.
  passwordPrompts.push_back(caption + "|" + prompt);
  if (passwords.empty()) {
    ADD_FAILURE() << "unexpected password prompt: " << caption << " / " << prompt;
    return std::nullopt;
  }
  auto p = passwords.front();
  passwords.pop_front();
  return p;
}

std::optional<PasswordChange> ScriptedUi::askNewPassword(const std::string& caption) {
  passwordPrompts.push_back(caption);
  if (newPasswords.empty()) {
    ADD_FAILURE() << "unexpected password change dialog: " << caption;
    return std::nullopt;
  }
  auto p = newPasswords.front();
  newPasswords.pop_front();
  return p;
}

// No test scripts plain input boxes, so any call is a test failure.
std::optional<std::string> ScriptedUi::inputBox(const std::string& caption, const std::string&, const std::string&) {
  ADD_FAILURE() << "unexpected input box: " << caption;
  return std::nullopt;
}

std::optional<std::string> ScriptedUi::inputSecret(const std::string& caption, const std::string&,
                                                   const std::string& initial) {
  // Records the initial text offered, so tests can check what the box was filled with.
  secretOffers.push_back(caption + "|" + initial);
  if (secrets.empty()) {
    ADD_FAILURE() << "unexpected masked input box: " << caption;
    return std::nullopt;
  }
  auto s = secrets.front();
  secrets.pop_front();
  return s;
}
