"""The exceptions of the trevora package. The native module raises these same classes."""


class Error(Exception):
    """Every failure that trevora reports derives from this class. hint: what a person can do."""

    def __init__(self, message, *, hint=None):
        super().__init__(message)
        self.hint = hint


class MethodError(Error):
    """A method that does not load, save or check: says which file, where in it, and which key."""

    def __init__(self, message, *, file=None, line=0, column=0, key=None, reason=None, hint=None):
        super().__init__(message, hint=hint)
        self.file = file
        self.line = line
        self.column = column
        self.key = key
        self.reason = reason if reason is not None else message


class UsageError(Error, ValueError):
    """A vial, sample or argument that cannot be used: nothing was sent to the sampler."""


class PortError(Error):
    """The sampler's port did not open (missing, in use, no permission, bad settings)."""


class CommunicationsError(Error):
    """The sampler stayed silent (or the line went away) through every attempt of an exchange.
    injection: what was done up to there (the lines exchanged), when it was an injection."""

    def __init__(self, message, *, command=None, injection=None, hint=None):
        super().__init__(message, hint=hint)
        self.command = command
        self.injection = injection


class RefusedError(Error):
    """The sampler answered, but not "OK:", to every send of a command: it was not acted on and
    the sequence ended there (after a refused "SET AUX=1" only "RES AUX=1" went out, to reset
    the output)."""

    def __init__(self, message, *, command=None, answer=None, injection=None, hint=None):
        super().__init__(message, hint=hint)
        self.command = command
        self.answer = answer
        self.injection = injection
