# Reads one text object of an application over AT-SPI as a screen reader
# does: arguments are the application's name and the object's name. For
# every offset from 0 to the text's length, and the end's own offset -1, it
# asks for the text before, at and after the offset by every boundary, the
# character and the run of attributes there; then the caret and the whole
# text. Prints it all as JSON; a call that fails or times out is printed as
# its error.
import json
import sys

import pyatspi

BOUNDARIES = {
    "char": pyatspi.TEXT_BOUNDARY_CHAR,
    "word start": pyatspi.TEXT_BOUNDARY_WORD_START,
    "word end": pyatspi.TEXT_BOUNDARY_WORD_END,
    "sentence start": pyatspi.TEXT_BOUNDARY_SENTENCE_START,
    "sentence end": pyatspi.TEXT_BOUNDARY_SENTENCE_END,
    "line start": pyatspi.TEXT_BOUNDARY_LINE_START,
    "line end": pyatspi.TEXT_BOUNDARY_LINE_END,
}


def find(obj, name, depth=0):
    if obj is None or depth > 14:
        return None
    if obj.name == name and obj.getRoleName() in ("text", "entry"):
        return obj
    for i in range(obj.childCount):
        found = find(obj.getChildAtIndex(i), name, depth + 1)
        if found is not None:
            return found
    return None


def asked(call):
    try:
        return call()
    except Exception as e:  # a timeout or a broken answer: reported, not raised
        return {"error": str(e)}


def piece(answer):
    return answer if isinstance(answer, dict) else [answer[0], answer[1], answer[2]]


desktop = pyatspi.Registry.getDesktop(0)
apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
target = None
for app in apps:
    if app is not None and app.name == sys.argv[1]:
        target = find(app, sys.argv[2])
        if target is not None:
            break
if target is None:
    print(json.dumps({"error": "no text object named %s" % sys.argv[2]}))
    sys.exit(0)

text = target.queryText()
count = text.characterCount
lookups = []
for offset in list(range(0, count + 1)) + [-1]:
    entry = {"offset": offset}
    for name, boundary in BOUNDARIES.items():
        entry[name] = {
            "before": piece(asked(lambda: text.getTextBeforeOffset(offset, boundary))),
            "at": piece(asked(lambda: text.getTextAtOffset(offset, boundary))),
            "after": piece(asked(lambda: text.getTextAfterOffset(offset, boundary))),
        }
    run = asked(lambda: text.getAttributeRun(offset, False))
    entry["attribute run"] = run if isinstance(run, dict) else [run[1], run[2]]
    lookups.append(entry)
print(json.dumps({"count": count, "caret": asked(lambda: text.caretOffset),
                  "text": asked(lambda: text.getText(0, -1)), "lookups": lookups}))
