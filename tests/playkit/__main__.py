import sys

from tests.playkit.cases import SUITE

sys.exit(SUITE.main())
