"""The exceptions of the trevora package. The native module raises these same classes."""


class Error(Exception):
    """Every failure that trevora reports derives from this class."""


class MethodError(Error):
    """A method that does not load, save or check: says which file, where in it, and which key."""

    def __init__(self, message, *, file=None, line=0, column=0, key=None, reason=None):
        super().__init__(message)
        self.file = file
        self.line = line
        self.column = column
        self.key = key
        self.reason = reason if reason is not None else message


class CommunicationsError(Error):
    """The sampler stayed silent (or the line went away) through every attempt of an exchange."""

    def __init__(self, message, *, command=None, device=None):
        super().__init__(message)
        self.command = command
        self.device = device


class RefusedError(Error):
    """The sampler answered, but not "OK:": the command was not acted on."""

    def __init__(self, message, *, command=None, answer=None):
        super().__init__(message)
        self.command = command
        self.answer = answer
