# The documentation's examples run as written, and every public name is documented.
import doctest
import pydoc

import ormel_channels as oc

PUBLIC = [oc.models, oc.describe, oc.profiles, oc.signal, oc.run, oc.ber, oc.fading_stats, oc.validate_profile,
          oc.use_library, oc.library_path, oc.Element, oc.Element.__init__, oc.Element.prepare, oc.Element.process,
          oc.Element.teardown, oc.Error]


def test_the_examples_in_the_docstrings_give_what_they_show():
    result = doctest.testmod(oc, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted >= 15
    assert result.failed == 0


def test_every_public_name_has_a_docstring_with_its_sections():
    for obj in PUBLIC:
        text = obj.__doc__ or ""
        assert len(text.strip().splitlines()) >= 3, obj
    for obj in [oc.describe, oc.signal, oc.run, oc.ber, oc.fading_stats, oc.validate_profile, oc.Element.process,
                oc.Element.prepare]:
        assert "Parameters\n" in obj.__doc__ and ("Returns\n" in obj.__doc__), obj
        assert "Raises\n" in obj.__doc__, obj


def test_help_on_run_shows_a_worked_example():
    text = pydoc.render_doc(oc.run, renderer=pydoc.plaintext)
    assert "Examples" in text and "oc.run(x, [" in text and "mrfch" in text
