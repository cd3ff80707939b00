"""Analog input and output through the Pythonic layer: conversions in volts and codes, block
acquisition into NumPy arrays checked against the signal on the channel, calibration, outputs."""

import pickle
import threading

import numpy as np
import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


@pytest.mark.parametrize("volts, range, code", [
    (1.0, 0, 3277), (5.0, 0, 16384), (-10.0, 0, -32768), (10.0, 0, 32767), (0.5, 1, 16384),
    (0.001, 3, 3277),
])
def test_ain_gives_the_code_and_its_volts(volts, range, code):
    sim.set_signal("ADC0", 4, "constant", offset=volts)
    with hrx.Board(hrx.ADC) as board:
        sample = board.ain(4, range)
    assert sample.code == code
    assert sample.volts == pytest.approx(code * 10 / 32768 / hrx.RANGE_GAINS[range])


def test_differential_ain_reads_channel_against_channel_plus_8():
    sim.set_signal("ADC0", 1, "constant", offset=3.0)
    sim.set_signal("ADC0", 9, "constant", offset=1.0)
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        assert inputs.ain(1, differential=True).volts == pytest.approx(2.0, abs=1e-3)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.ain(8, differential=True)
        assert failure.value.code == api.HRXERR_INVALID_CHANNEL_NUMBER


def test_acquire_follows_the_sine_on_the_channel():
    sim.set_signal("ADC0", 5, "sine", amplitude=4.0, offset=1.0, frequency=250.0)
    with hrx.Board(hrx.ADC) as board:
        start = sim.now_ns()
        samples = board.acquire(5, 400, period=100)  # 100 us: 10 kHz
    assert samples.dtype.names == ("code", "volts") and len(samples) == 400
    # Sample i is taken (i + 1) periods after the request arrived.
    times = start + (np.arange(400) + 1) * 100_000
    expected = [sim.channel_sample("ADC0", 5, 0, time_ns=int(t))[1] for t in times]
    np.testing.assert_array_equal(samples["code"], expected)
    np.testing.assert_allclose(samples["volts"], 1.0 + 4.0 * np.sin(2 * np.pi * 250 * times / 1e9),
                               atol=1e-3)


def test_acquire_scanning_and_at_a_gain():
    for channel in range(3):
        sim.set_signal("ADC0", channel, "constant", offset=0.01 * (channel + 1))
    with hrx.Board(hrx.ADC) as board, board.sample_clock():
        scanned = board.acquire(2, 6, period=200, range=2, scan=True)
        assert list(scanned["code"]) == [3277, 6554, 9830] * 2
        # The clock held by the board serves several acquisitions.
        assert len(board.acquire(0, 3, period=50)) == 3
        assert len(board.acquire(0, 0, period=50)) == 0


@pytest.mark.parametrize("arguments, code", [
    (dict(channel=0, count=4, period=1), api.HRXERR_INVALID_SAMPLE_FREQ),  # below 23 us
    (dict(channel=0, count=4, period=100, range=4), api.HRXERR_INVALID_GAIN_VALUE),
])
def test_acquire_errors_release_the_buffer(arguments, code):
    with hrx.Board(hrx.ADC) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.acquire(**arguments)
        assert failure.value.code == code
        assert hrx.open_resources() == [board]


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, MemoryError])
def test_acquire_interrupted_after_the_block_gives_everything_back(interruption, monkeypatch):
    # Ctrl-C (or any exception) that lands as the block request returns.
    block = api.HRXReadBlockAin

    def interrupted(*arguments):
        block(*arguments)
        raise interruption

    monkeypatch.setattr(api, "HRXReadBlockAin", interrupted)
    with hrx.Board(hrx.ADC) as board:
        with pytest.raises(interruption):
            board.acquire(0, 8, period=100)
        assert hrx.open_resources() == [board]
        monkeypatch.undo()
        # The sample clock taken for the call was released: the next acquisition takes it.
        assert len(board.acquire(0, 8, period=100)) == 8


def test_acquire_when_the_driver_refuses_the_block():
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        sim.inject_fault(sim.REQ_BLOCK_AIN, None, sim.FAULT_REFUSE, 998)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.acquire(0, 8, period=100)
        assert failure.value.code == api.HRXERR_READBLOCK_FAILED
        assert failure.value.os_error == 998
        assert sorted(map(repr, hrx.open_resources())) == sorted(map(repr, [board, inputs]))
        # The sample clock taken for the call was given back as well.
        assert len(inputs.acquire(0, 2, period=100)) == 2


def test_an_acquisition_whose_board_goes_raises_with_the_samples_acquired():
    sim.use_virtual_time(sim.TIME_VIRTUAL)  # the block waits for the test to move time
    sim.set_signal("ADC0", 0, "constant", offset=2.5)
    failures = []

    def acquire(board):
        try:
            board.acquire(0, 1000, period=100)
        except hrx.HrxError as failure:
            failures.append(failure)

    with hrx.Board(hrx.ADC) as board:
        thread = threading.Thread(target=acquire, args=(board,))
        thread.start()
        sim.wait_pending(1, 10_000)
        sim.advance(us=1000)  # ten samples, 100 us apart
        sim.remove_board(hrx.ADC, 0)
        thread.join()
    [failure] = failures
    assert type(failure) is hrx.IncompleteAcquisitionError
    assert (failure.code, failure.function) == (api.HRXERR_READBLOCK_FAILED, "HRXReadBlockAin")
    assert failure.os_error == 1167  # ERROR_DEVICE_NOT_CONNECTED
    assert failure.requested == 1000
    assert list(failure.samples["code"]) == [8192] * 10
    assert failure.samples["volts"] == pytest.approx([2.5] * 10)
    assert str(failure).endswith("; 10 of 1000 samples acquired")
    # The sample clock could not be parked on the board that went; that does not hide why the
    # block failed.
    assert any("HRXReleaseAPacer" in note for note in failure.__notes__)
    copy = pickle.loads(pickle.dumps(failure))
    assert (copy.requested, len(copy.samples)) == (1000, 10)


def test_acquire_on_a_board_without_analog_inputs():
    with hrx.Board(hrx.PIO) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.acquire(0, 4, period=100)
        assert failure.value.code == api.HRXERR_UNRECOGNISED_DEVICE


def test_calibration_reports_the_boards_figures():
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        offset, gain = sim.calibration("ADC0", 1)
        assert inputs.calibrate(1) == (int(offset / 10), int(gain / 10))
        sim.inject_fault(sim.REQ_CALIBRATION, None, sim.FAULT_STATUS, api.HRXERR_AUTOCAL_FAILED)
        with pytest.raises(hrx.HrxError) as failure:
            inputs.calibrate(0)
        assert failure.value.code == api.HRXERR_AUTOCAL_FAILED


def test_analog_output_wired_to_an_input():
    sim.wire_analog("ADC0_AO01", "ADC0", 7)
    with hrx.Board(hrx.ADC) as board:
        board.init_aout_modes(hrx.BIPOLAR, hrx.UNIPOLAR, hrx.BIPOLAR, hrx.BIPOLAR)
        with board.analog_output(1) as output:
            output.write(32768)  # unipolar: 5 V
            assert output.read() == 32768
            assert sim.aout_state("ADC0_AO01").volts == pytest.approx(5.0)
            assert board.ain(7).code == 16384
        with board.analog_output(0) as output:
            output.write(-16384)  # bipolar: -5 V
            assert sim.aout_state("ADC0_AO00").volts == pytest.approx(-5.0)
        with pytest.raises(hrx.HrxError) as failure:
            board.init_aout_modes(3, 1, 1, 1)
        assert failure.value.code == api.HRXERR_ILLEGAL_COMBINATION
