/*
 * Passes controller events to a Python callable without running Python on the engine's thread.
 * OnEvent drops what the logger would not take, copies the rest and posts it to Completions, where
 * the callable is run with a Python Event. The logger's threshold is the state shared between
 * threads: RefreshLogThreshold stores it from Python's side, and OnEvent reads it atomically
 * without needing the GIL.
 */
#include "observer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

#include "completions.h"
#include "docs.h"
#include "outcome.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// A ControllerEvent that outlives OnEvent.
struct Event {
  ControllerEventKind kind;
  // Owned text, because the queued call reads it after OnEvent has returned.
  std::string text;
  std::error_code error;
  int write;
  DiscardReason discard;
  std::chrono::milliseconds delay;
};

// Holds only while Disconnected has the highest value of the enum. A kind added after it must take
// its place here, since OnEvent uses the kind as an index into Levels.
constexpr std::size_t kKinds = static_cast<std::size_t>(ControllerEventKind::Disconnected) + 1;
using Levels = std::array<int, kKinds>;

// The lowest logging level the `tessaran` logger takes; read on engine threads.
std::atomic<int> gLogThreshold{0};

class CallableObserver : public ControllerObserver {
 public:
  // The callable sits behind a shared_ptr so that OnEvent can share it by the C++ count alone,
  // without touching Python's reference count on an engine thread.
  CallableObserver(const py::object& callable, std::optional<Levels> levels)
      : callable_(std::make_shared<SharedRef>(callable)), levels_(levels) {}

  void OnEvent(const ControllerEvent& e) override {
    // With a kind logged at 10 (DEBUG) and a threshold of 20 (INFO), the event ends here, before
    // the cost of a copy and a post. An observer without levels skips this test.
    if (levels_ && (*levels_)[static_cast<std::size_t>(e.kind)] <
                       gLogThreshold.load(std::memory_order_relaxed)) {
      return;  // the logger would drop it
    }
    Event copy{e.kind, std::string(e.text), e.error, e.write, e.discard, e.delay};
    // The queued call owns its copy and a share of the callable, so it can still run after this
    // observer is gone. py::cast stays inside the lambda because making a Python object needs the
    // GIL.
    Completions::Instance().Post(
        [callable = callable_, copy = std::move(copy)] { callable->get()(py::cast(copy)); },
        "tessaran observer");
  }

 private:
  std::shared_ptr<SharedRef> callable_;
  std::optional<Levels> levels_;  // empty: every event
};

std::optional<Levels> LevelsOf(const py::object& callable) {
  if (!py::hasattr(callable, "levels")) return std::nullopt;
  // Kinds missing from the callable's dict keep level 0, which is below any positive threshold.
  Levels levels{};
  for (const auto& [kind, level] : callable.attr("levels").cast<py::dict>()) {
    const auto index = kind.cast<std::size_t>();
    if (index < kKinds) levels[index] = level.cast<int>();
  }
  // Without this the first events would be judged by whatever threshold was stored last, or by the
  // initial 0.
  RefreshLogThreshold();
  return levels;
}

}  // namespace

std::shared_ptr<ControllerObserver> MakeObserver(const py::object& callable) {
  // Checked here, where the caller gets the TypeError; a failure at call time would arise on
  // another thread.
  if (!PyCallable_Check(callable.ptr())) throw py::type_error("observer must be callable");
  return std::make_shared<CallableObserver>(callable, LevelsOf(callable));
}

void RefreshLogThreshold() {
  // Kept for the life of the process, as the logging module keeps its loggers; the names are
  // made once, as every blocking call asks.
  static const py::handle logger =
      py::module_::import("logging").attr("getLogger")("tessaran").release();
  static const py::handle effectiveLevel = py::str("getEffectiveLevel").release();
  static const py::handle manager = py::str("manager").release();
  static const py::handle disable = py::str("disable").release();
  const int level = logger.attr(effectiveLevel)().cast<int>();
  const int disabled = logger.attr(manager).attr(disable).cast<int>();
  // logging.disable(n) silences level n and everything below, so the lowest level that passes is n
  // + 1: a logger at 10 with disable(20) gives 21.
  gLogThreshold.store(std::max(level, disabled + 1), std::memory_order_relaxed);
}

void BindObserver(py::module_& m) {
  py::enum_<ControllerEventKind>(m, "EventKind", Doc("EventKind"))
      .value("CONNECTED", ControllerEventKind::Connected)
      .value("WRITTEN", ControllerEventKind::Written)
      .value("RETRIED", ControllerEventKind::Retried)
      .value("REPLY", ControllerEventKind::Reply)
      .value("DISCARDED", ControllerEventKind::Discarded)
      .value("RECONNECTING", ControllerEventKind::Reconnecting)
      .value("FAILED", ControllerEventKind::Failed)
      .value("DISCONNECTED", ControllerEventKind::Disconnected);
  py::enum_<DiscardReason>(m, "DiscardReason", Doc("DiscardReason"))
      .value("NONE", DiscardReason::None)
      .value("STALE_INPUT", DiscardReason::StaleInput)
      .value("RETRY_REPLY", DiscardReason::RetryReply)
      .value("WRONG_CHANNEL", DiscardReason::WrongChannel)
      .value("WRONG_ID", DiscardReason::WrongId)
      .value("WRONG_FORM", DiscardReason::WrongForm)
      .value("OVERLONG", DiscardReason::Overlong)
      .value("UNSOLICITED", DiscardReason::Unsolicited)
      .value("LATE_REPLY", DiscardReason::LateReply);
  using Seconds = std::chrono::duration<double>;
  // Values are converted as they are read: no error becomes None, and a delay of 250 ms becomes
  // 0.25 seconds.
  py::class_<Event>(m, "Event", Doc("Event"))
      .def_readonly("kind", &Event::kind)
      .def_readonly("text", &Event::text)
      .def_property_readonly("error", [](const Event& e) { return ErrorObject(e.error); })
      .def_readonly("write", &Event::write)
      .def_readonly("discard", &Event::discard)
      .def_property_readonly("delay", [](const Event& e) { return Seconds(e.delay).count(); })
      .def("__repr__", [](const Event& e) {
        return "Event(" + py::str(py::cast(e.kind)).cast<std::string>() + ", " +
               py::repr(py::str(e.text)).cast<std::string>() + ")";
      });
}

}  // namespace Tessaran::Python
