"""The signals that end a lab script (SIGTERM, SIGHUP, SIGQUIT), while a Sampler call runs on the
main thread: when the script has left one at its default, it cuts the call short as Ctrl-C does
(the exchange under way finishes, the sampler is made safe), and the script then ends by that
same signal, as it would have at once. A script's own handlers and ignored signals are left
alone; a call from another thread cannot set handlers and gets none of this. Ctrl-Z (SIGTSTP) left
at its default cuts the call short the same way, so that a stopped script never holds the output
set or the probe down; then the script stops, as it asked, and when it goes on (fg, SIGCONT) the
call raises KeyboardInterrupt, as a Ctrl-C would have. An ending signal that comes during that safe
stop ends the script by it instead of stopping it, and a Ctrl-C interrupts it. Ctrl-C itself, left
to Python's own handler, raises KeyboardInterrupt as that handler does; a second signal while the
call is being cut short is kept until the call has ended, so that it never cuts short the safe stop
or the making of the call's Injection."""

import contextlib
import os
import signal
import sys
import threading

try:
    # The module under signal's own functions: those turn every number and handler into an enum
    # and back (a failed lookup raises inside), ten times the cost of the swap itself, and a
    # call swaps handlers ten times. The handlers, numbers and their meaning are the same.
    import _signal as _handlers
except ImportError:  # an interpreter without it
    _handlers = signal

_ENDING_SIGNALS = tuple(getattr(signal, name) for name in ("SIGTERM", "SIGHUP", "SIGQUIT") if hasattr(signal, name))
_STOP_SIGNALS = tuple(getattr(signal, name) for name in ("SIGTSTP",) if hasattr(signal, name))


class _Signalled(BaseException):
    """Raised by the temporary handler to cut the call short; never leaves this module."""

    def __init__(self, number):
        super().__init__(f"signal {number}")
        self.number = number


@contextlib.contextmanager
def ending_signals_made_safe():
    """For the duration of one Sampler call."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    received = []

    def on_signal(number, frame):
        received.append(number)
        if len(received) > 1:
            # The first one is being acted on: the safe stop is under way, and then the call's
            # Injection is made. Raised now, a signal would cut that short; it is kept, and acted on
            # once the call has ended.
            return
        if number == signal.SIGINT:
            raise KeyboardInterrupt
        raise _Signalled(number)

    previous = {}
    try:
        for number in _ENDING_SIGNALS + _STOP_SIGNALS:
            if _handlers.getsignal(number) == signal.SIG_DFL:
                previous[number] = _handlers.signal(number, on_signal)
        # Ctrl-C as Python's own handler gives it, but a second one waits for the first.
        if _handlers.getsignal(signal.SIGINT) is signal.default_int_handler:
            previous[signal.SIGINT] = _handlers.signal(signal.SIGINT, on_signal)
        yield
    except BaseException:
        # What the handler raised, or the KeyboardInterrupt-like end of the call it cut short.
        if not received or received[0] == signal.SIGINT:
            raise
    finally:
        for number, handler in previous.items():
            _handlers.signal(number, handler)
        ending = [number for number in received if number in _ENDING_SIGNALS]
        if ending:
            _end_by(ending[0])
        elif received and received[0] in _STOP_SIGNALS:
            if signal.SIGINT in received:
                # Ctrl-C while the safe stop of a Ctrl-Z was under way: interrupted, not stopped.
                raise KeyboardInterrupt("the call was cut short by Ctrl-Z (SIGTSTP), then Ctrl-C; the sampler was "
                                        "made safe")
            _stop_then_interrupt()


def _flush_output():
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            pass


def _stop_then_interrupt():
    """Stops the process as Ctrl-Z asked, the sampler already safe; on SIGCONT, the call ends as a
    Ctrl-C would have ended it. SIGSTOP, not SIGTSTP: it cannot be caught or discarded."""
    _flush_output()
    os.kill(os.getpid(), signal.SIGSTOP)
    raise KeyboardInterrupt("the call was cut short by Ctrl-Z (SIGTSTP); the sampler was made safe")


def _end_by(number):
    """Ends the process by the signal, its disposition the default again (as it is already)."""
    _flush_output()
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    # Reached only when the signal is blocked on every thread: end as a shell reports it.
    raise SystemExit(128 + number)
