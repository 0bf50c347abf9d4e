"""Build settings beyond pyproject.toml.

Builds go to a temporary folder, never into the source tree. When a copy of
the library and the engine lie beside the package (libadmin_client.so and
libtalvane_engine.so, or their DLLs), as in the tree the project's build
makes its wheel from, the wheel carries them and is a platform wheel
(py3-none-PLATFORM); otherwise it is the pure wheel, which finds them
through TALVANE_ADMIN_LIBRARY and TALVANE_ENGINE_LIBRARY or the system.
"""

import atexit
import os
import shutil
import tempfile
from pathlib import Path

from setuptools import setup
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
LIBRARIES = [name for name in ("libadmin_client.so", "admin_client.dll", "libtalvane_engine.so",
                               "talvane_engine.dll")
             if (HERE / "talvane_admin" / name).is_file()]

_out = tempfile.mkdtemp(prefix="talvane-admin-build-")
atexit.register(shutil.rmtree, _out, True)
options = {"build": {"build_base": os.path.join(_out, "build")}, "egg_info": {"egg_base": _out}}
cmdclass = {}


class WithLibrary(Distribution):
    """A distribution that carries a native library (no extension module)."""

    def has_ext_modules(self) -> bool:
        return True


if LIBRARIES:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A wheel for this platform that works with any Python 3: the
        library is loaded with ctypes, not built against Python."""

        def get_tag(self):  # type: ignore[no-untyped-def]
            return ("py3", "none", super().get_tag()[2])

    cmdclass["bdist_wheel"] = PlatformWheel

setup(options=options, cmdclass=cmdclass, distclass=WithLibrary if LIBRARIES else Distribution,
      package_data={"talvane_admin": ["py.typed", *LIBRARIES]})
