import sys

from tests.web.cases import SUITE

sys.exit(SUITE.main())
