"""trevora.racks: where a vial goes, and the vials that go nowhere, refused as Sampler.inject
refuses them."""

import pytest

import trevora

RACKS = trevora.racks(trevora.Method(rack_types=(0, 2, 3, 4)))


@pytest.mark.parametrize("vial", [-1, 2 ** 31, 10 ** 20, 5.5, True, "x5", None])
def test_a_vial_that_is_not_one_is_refused_with_usage_error_naming_it(vial):
    with pytest.raises(trevora.UsageError) as caught:
        RACKS.locate(vial)
    assert "vial" in str(caught.value)


def test_a_vial_given_as_text_is_located_as_its_number():
    assert RACKS.locate("130") == RACKS.locate(130)
