# Types of the ormel_channels module. The module is compiled, so these are its only annotations;
# stubtest checks them against the built module in the tests.
from types import TracebackType
from typing import Any, Literal, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

_RealArray = npt.NDArray[np.float64]
_ComplexArray = npt.NDArray[np.complex128]
# The output of a run: float64 when the last element writes real samples, complex128 otherwise.
_Samples = Union[_RealArray, _ComplexArray]
# A parameter value: a number, a vector of numbers, or a profile name for PROFILE.
_ParameterValue = Union[float, str, Sequence[float], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]]
_ChainItem = Union[str, "Element"]
_Chain = Union[_ChainItem, Sequence[_ChainItem]]
_Power = Union[float, npt.ArrayLike]
# An output element type: float32, float64, complex64 or complex128, as numpy names or types them.
_DType = Union[npt.DTypeLike, None]

class Error(ValueError): ...

class Element:
    def __init__(self, model: str, *, allow_out_of_range: bool = False, **params: _ParameterValue) -> None: ...
    def prepare(
        self,
        dt: float = 1e-4,
        fc: float = 900e6,
        power: Optional[_Power] = None,
        power_dt: Optional[float] = None,
    ) -> Element: ...
    def process(self, block: npt.ArrayLike) -> _Samples: ...
    def finish(self, pad: bool = ...) -> _Samples: ...
    def teardown(self) -> None: ...
    @property
    def model(self) -> str: ...
    @property
    def profile(self) -> Optional[str]: ...
    @property
    def prepared(self) -> bool: ...
    @property
    def parameters(self) -> dict[str, Any]: ...
    def __getitem__(self, name: str) -> Any: ...
    def __setitem__(self, name: str, value: _ParameterValue) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...
    def __enter__(self) -> Element: ...
    def __exit__(
        self,
        exc_type: Optional[type[BaseException]],
        exc_value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

def models() -> list[str]: ...
def describe(name: str) -> dict[str, Any]: ...
def profiles() -> list[dict[str, Any]]: ...
@overload
def signal(
    kind: str, samples: int, *, dt: float = 1e-4, seed: int = 1, complex: Literal[True] = True
) -> _ComplexArray: ...
@overload
def signal(kind: str, samples: int, *, dt: float = 1e-4, seed: int = 1, complex: Literal[False]) -> _RealArray: ...
@overload
def signal(kind: str, samples: int, *, dt: float = 1e-4, seed: int = 1, complex: bool = True) -> _Samples: ...
@overload
def run(
    x: npt.ArrayLike,
    chain: _Chain,
    *,
    dt: float = 1e-4,
    fc: float = 900e6,
    power: Optional[_Power] = None,
    power_dt: Optional[float] = None,
    pad: bool = False,
    allow_out_of_range: bool = False,
    summary: Literal[False] = False,
    seed: Optional[Union[int, np.random.Generator]] = None,
    threads: Optional[int] = None,
    dtype: _DType = None,
) -> npt.NDArray[Any]: ...
@overload
def run(
    x: npt.ArrayLike,
    chain: _Chain,
    *,
    dt: float = 1e-4,
    fc: float = 900e6,
    power: Optional[_Power] = None,
    power_dt: Optional[float] = None,
    pad: bool = False,
    allow_out_of_range: bool = False,
    summary: Literal[True],
    seed: Optional[Union[int, np.random.Generator]] = None,
    threads: Optional[int] = None,
    dtype: _DType = None,
) -> tuple[npt.NDArray[Any], list[dict[str, Any]]]: ...
def realisation(chain: _Chain, k: int, *, seed: Optional[int] = None) -> list[str]: ...
def gains(
    model: Union[str, Element],
    samples: int,
    *,
    dt: float = 1e-4,
    fc: float = 900e6,
    allow_out_of_range: bool = False,
    dtype: _DType = None,
) -> npt.NDArray[np.complexfloating[Any, Any]]: ...
def ber(
    ebn0_db: Union[float, Sequence[float], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]],
    *,
    modulation: Optional[str] = None,  # "bpsk", "qpsk" or "16qam"
    channel: Optional[str] = None,  # "cawgnip", "awgnip", "cawgn" or "awgn"
    fading: Optional[Union[str, Element]] = None,
    sps: Optional[int] = None,
    errors: Optional[int] = None,
    bits: Optional[int] = None,
    threads: Optional[int] = None,
    seed: Optional[int] = None,
    dt: Optional[float] = None,
    fc: Optional[float] = None,
    nsamp: Optional[int] = None,
    allow_out_of_range: bool = False,
) -> dict[str, Any]: ...
def doppler_figures(fd: float, dt: float) -> dict[str, Any]: ...
def fading_stats(
    model: Union[str, Element],
    *,
    dt: Optional[float] = None,
    fc: Optional[float] = None,
    samples: Optional[int] = None,
    segments: Optional[int] = None,
    thresholds_db: Optional[Sequence[float]] = None,
    allow_out_of_range: bool = False,
) -> dict[str, Any]: ...
def validate_profile(
    model: Union[str, Element],
    *,
    fc: Optional[float] = None,
    realisations: Optional[int] = None,
    allow_out_of_range: bool = False,
) -> dict[str, Any]: ...
def use_library(path: Optional[str] = None) -> None: ...
def library_path() -> str: ...
