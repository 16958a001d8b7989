import sys

from tests.e2e.cases import SUITE

sys.exit(SUITE.main())
